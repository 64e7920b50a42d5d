// The symbol images: their addresses, their colour and the weight of their
// lines.

#include "PlimoMac/Shell/SymbolImageProvider.h"

#include <QFont>
#include <QImage>

#include <gtest/gtest.h>

using plimo::SymbolImageProvider;

namespace {

// How much of the image the symbol covers, in whole pixels' worth of alpha.
double ink(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).alphaF();
  return sum;
}

QImage requested(const QString& id, int side = 48) {
  SymbolImageProvider provider;
  QSize size;
  return provider.requestImage(id, &size, QSize(side, side));
}

}  // namespace

TEST(SymbolImage, HeavierWeightsDrawHeavierLines) {
  // A drawing of lines: each step up the weights inks more of the square,
  // bold about half again as much as regular.
  const QSize side(48, 48);
  const double light = ink(SymbolImageProvider::render("chevron.down", side, Qt::black, QFont::Light));
  const double regular = ink(SymbolImageProvider::render("chevron.down", side, Qt::black));
  const double semibold = ink(SymbolImageProvider::render("chevron.down", side, Qt::black, QFont::DemiBold));
  const double bold = ink(SymbolImageProvider::render("chevron.down", side, Qt::black, QFont::Bold));
  const double black = ink(SymbolImageProvider::render("chevron.down", side, Qt::black, QFont::Black));
  EXPECT_GT(regular, 0);
  EXPECT_LT(light, regular);
  EXPECT_LT(regular, semibold);
  EXPECT_LT(semibold, bold);
  EXPECT_LT(bold, black);
  EXPECT_NEAR(bold / regular, 1.5, 0.15);

  // A filled drawing keeps its outline: its holes and edges stay where they are.
  EXPECT_EQ(SymbolImageProvider::render("play.fill", side, Qt::black, QFont::Bold),
            SymbolImageProvider::render("play.fill", side, Qt::black));
}

TEST(SymbolImage, WeightScalesOnlyLineWidths) {
  const QByteArray svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M5 9l7 7" fill="none" stroke="#000" stroke-width="2"/><circle cx="5" cy="5" r="2" fill="#000"/></svg>)";
  EXPECT_EQ(SymbolImageProvider::weighted(svg, QFont::Normal), svg);
  const QString bold = QString::fromUtf8(SymbolImageProvider::weighted(svg, QFont::Bold));
  EXPECT_TRUE(bold.contains(R"(stroke-width="3")")) << bold.toStdString();
  EXPECT_TRUE(bold.contains(R"(xmlns="http://www.w3.org/2000/svg")")) << bold.toStdString();
  EXPECT_TRUE(bold.contains(R"(d="M5 9l7 7")")) << bold.toStdString();
  EXPECT_TRUE(bold.contains(R"(r="2")")) << bold.toStdString();

  // Between two named weights the width is between theirs.
  EXPECT_DOUBLE_EQ(SymbolImageProvider::strokeScale(QFont::Normal), 1.0);
  EXPECT_GT(SymbolImageProvider::strokeScale(650), SymbolImageProvider::strokeScale(QFont::DemiBold));
  EXPECT_LT(SymbolImageProvider::strokeScale(650), SymbolImageProvider::strokeScale(QFont::Bold));
  EXPECT_DOUBLE_EQ(SymbolImageProvider::strokeScale(1000), SymbolImageProvider::strokeScale(QFont::Black));
}

TEST(SymbolImage, AddressCarriesNameColourAndWeight) {
  // Every form draws the same shape; the colour and the weight show.
  struct Case {
    const char* id;
    QColor colour;
    int weight;
  };
  const Case cases[] = {
      {"chevron.down", Qt::black, QFont::Normal},
      {"chevron.down/ff0000", Qt::red, QFont::Normal},
      {"chevron.down//700", Qt::black, QFont::Bold},
      {"chevron.down/00ff00/900", Qt::green, QFont::Black},
      {"chevron.down/00ff00/heavy", Qt::green, QFont::Normal},  // no number: regular
  };
  for (const Case& c : cases) {
    const QImage drawn = requested(c.id);
    EXPECT_EQ(drawn, SymbolImageProvider::render("chevron.down", QSize(48, 48), c.colour, c.weight)) << c.id;
  }

  // Addresses that name no symbol of ours draw nothing.
  for (const char* id : {"", "../chevron.down", ".hidden", "chevron.down/000000/700/more", "no.such.symbol"})
    EXPECT_EQ(ink(requested(id)), 0) << id;
}
