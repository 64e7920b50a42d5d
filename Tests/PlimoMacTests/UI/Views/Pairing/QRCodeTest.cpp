// The QR codes of the pairing offer: sharp black and white modules at the
// given scale, read back by an independent reader.

#include "Harness/QrScan.h"
#include "PlimoMac/Views/Pairing/QRCode.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace plimo;
using namespace plimo::test;

namespace {

// The picture on a white margin of four modules, as a reader needs it.
QImage withQuietZone(const QImage& code, int module) {
  QImage framed(code.width() + 8 * module, code.height() + 8 * module, QImage::Format_RGB32);
  framed.fill(Qt::white);
  QPainter(&framed).drawImage(4 * module, 4 * module, code);
  return framed;
}

}  // namespace

TEST(QRCode, DrawsSharpModulesThatReadBack) {
  const std::string texts[] = {
      "plimo",
      R"({"deviceLabel":"Рабочий ноутбук","macEphemeralPubB64":"q2V5+/a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U=",)"
      R"("nonceB64":"bm9uY2Vub25jZW5vbmNlbg==","pairingId":"cGFpcmluZy1pZC0xMjM0NTY3","v":2})",
      "Привет, мир",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto code = QRCode::image(text, 8);
    ASSERT_TRUE(code);
    ASSERT_EQ(code->width(), code->height());
    ASSERT_EQ(code->width() % 8, 0);
    const int modules = code->width() / 8;
    EXPECT_EQ((modules - 17) % 4, 0) << modules;  // a QR version's side

    // Every module is one flat square of pure black or white.
    for (int my = 0; my < modules; ++my) {
      for (int mx = 0; mx < modules; ++mx) {
        const QRgb first = code->pixel(mx * 8, my * 8);
        ASSERT_TRUE(first == qRgb(0, 0, 0) || first == qRgb(255, 255, 255));
        for (int dy = 0; dy < 8; ++dy)
          for (int dx = 0; dx < 8; ++dx) ASSERT_EQ(code->pixel(mx * 8 + dx, my * 8 + dy), first);
      }
    }
    // The top-left finder pattern: a dark 7 × 7 ring around a light ring.
    EXPECT_EQ(code->pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(code->pixel(8 + 4, 8 + 4), qRgb(255, 255, 255));
    EXPECT_EQ(code->pixel(3 * 8 + 4, 3 * 8 + 4), qRgb(0, 0, 0));

    if (haveQrReader()) {
      EXPECT_EQ(scanQr(withQuietZone(*code, 8)), text);
    }
  }
  if (!haveQrReader()) GTEST_SKIP() << "zbarimg is not installed";
}

TEST(QRCode, ScaleAndLimits) {
  const auto one = QRCode::image("plimo", 1);
  ASSERT_TRUE(one);
  const auto scaled = QRCode::image("plimo", 2.5);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width(), static_cast<int>(std::round(one->width() * 2.5)));

  // The largest code holds 1273 bytes at error correction H, and 1663 or more
  // at any lower level: 1300 bytes fit only when the correction is too weak
  // to survive the logo badge.
  EXPECT_TRUE(QRCode::image(std::string(1200, 'x'), 1));
  EXPECT_FALSE(QRCode::image(std::string(1300, 'x'), 1));
  EXPECT_FALSE(QRCode::image("", 8));
  EXPECT_FALSE(QRCode::image("plimo", 0));
  EXPECT_FALSE(QRCode::image("plimo", -1));
  EXPECT_FALSE(QRCode::image("plimo", std::nan("")));
}
