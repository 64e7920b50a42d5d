#pragma once

// Pictures from the server and from peers are decoded only as the formats the
// app takes from them, told apart by their first bytes: a decoder chosen by
// auto-detection would hand such bytes to every image plugin installed on the
// machine, whatever the file claims to be.

#include <QByteArray>

namespace plimo {

// "png", "gif", "webp" or "jpeg" by the file's signature; empty for anything
// else.
QByteArray imageFormatOf(const QByteArray& data);

}  // namespace plimo
