// Draws the product's icons, cursors, logos and preview pictures into a folder, as PNG files with
// the names the product's resource collection (app/ProductResources.qrc) lists.
//
//   product-art app/resources/art
//
// The pictures are simple vector drawings; run the tool again after changing one, and commit the
// files it writes.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Paints a fixed set of small pictures in code and writes each as a PNG below the folder given on
// the command line. For nearly all of them main calls Draw, which makes a transparent canvas, lets
// one drawing function paint on it and hands the result to Save; ShadowCorner sets its pixels
// itself and goes to Save directly. Coordinates are pixels with y growing downwards, and shapes
// painted later cover earlier ones. The folder and the failure count are shared globals: the
// folder must be set before the first picture, and the count decides the exit code.
const QColor kInk(61, 70, 80);
const QColor kAccent(46, 123, 207);
const QColor kAccentLight(88, 160, 235);
const QColor kMuted(128, 134, 140);
const QColor kWhite(255, 255, 255);

QString gFolder;
// Counted instead of ending the run, so that one run names every file that could not be written.
int gFailures = 0;

void Save(const QImage& image, const QString& name)
{
    const QString path = gFolder + QLatin1Char('/') + name;
    // Names carry a subfolder, as in icons/chain, so the parent of the full path is created, not
    // just the output folder. The result is not looked at here: a folder that could not be made
    // shows up as a failed save below.
    QDir().mkpath(QFileInfo(path).path());
    // The format is given explicitly because several names have no suffix from which Qt could
    // choose one.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++gFailures;
    }
}

// A transparent picture of the given size drawn by draw, antialiased.
void Draw(const QString& name, int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is painted over
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting is finished before the image is read for saving.
    painter.end();
    Save(image, name);
}

// Round caps and joins reach half the pen width past the end points: a line of width 1.8 that ends
// at y = 3.0 covers pixels up to y = 2.1. Points near a picture's edge need that much room.
QPen Stroke(const QColor& colour, double width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// --- Toolbar pictures, 24 × 24

void Hand(QPainter& p, const QColor& c)
{
    // An open hand: four fingers, the palm and the thumb as one outline.
    QPainterPath shape;
    // Centre x and top y of each finger. Every finger is 2.5 wide and runs down to y = 15, well
    // into the palm that begins at y = 11, so no gap can open between them.
    const double fingers[4][2] = { { 7.4, 6.5 }, { 10.4, 3.5 }, { 13.4, 4.0 }, { 16.4, 6.5 } };
    for (const auto& f : fingers)
        shape.addRoundedRect(QRectF(f[0] - 1.25, f[1], 2.5, 15.0 - f[1]), 1.25, 1.25);
    shape.addRoundedRect(QRectF(6.15, 11.0, 11.5, 10.5), 4.0, 4.0);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.25, -7.0, 2.5, 8.0), 1.25, 1.25);
    // The transform turns the thumb first and moves it second. It is therefore built upright
    // around the origin, leans 50 degrees to the left, and then has its root placed at (7, 16),
    // inside the palm.
    shape.addPath(QTransform().translate(7.0, 16.0).rotate(-50.0).map(thumb));
    p.setPen(Stroke(c, 1.4));
    p.setBrush(kWhite);
    // Merges the overlapping parts into one outline; stroked as they are, the finger and thumb
    // edges would show as lines across the palm.
    p.drawPath(shape.simplified());
}

// The sign picks the mark in the glass: above zero a plus, below zero a minus, zero none. Plus and
// minus share the horizontal bar, and the plus adds the upright one.
void Lens(QPainter& p, const QColor& c, int sign)
{
    p.setPen(Stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10.0, 10.0), 6.0, 6.0);
    p.setPen(Stroke(c, 3.0));
    // The handle starts about 6.4 from the lens centre, within the rim's stroke, which covers 5.1
    // to 6.9, so handle and rim join without a gap.
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
    p.setPen(Stroke(c, 1.6));
    if (sign != 0)
        p.drawLine(QPointF(7.0, 10.0), QPointF(13.0, 10.0));
    if (sign > 0)
        p.drawLine(QPointF(10.0, 7.0), QPointF(10.0, 13.0));
}

void Adjustment(QPainter& p, const QColor& c)
{
    // A dashed frame with handles: the adjustment tool works on a rectangle in the preview.
    QPen dashed = Stroke(c, 1.3);
    // Dash lengths count in pen widths: 2.0 at width 1.3 gives 2.6 pixels of dash and 2.6 of gap.
    // The round caps then add 0.65 at each end, leaving gaps of about 1.3.
    dashed.setDashPattern({ 2.0, 2.0 });
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5.0, 6.0, 14.0, 12.0));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // These are the corners of the dashed rectangle above (5 + 14 = 19, 6 + 12 = 18); the two must
    // be changed together.
    for (const QPointF corner : { QPointF(5, 6), QPointF(19, 6), QPointF(5, 18), QPointF(19, 18) })
        p.drawRect(QRectF(corner.x() - 2.0, corner.y() - 2.0, 4.0, 4.0));
}

void Help(QPainter& p, const QColor& c)
{
    p.setPen(Stroke(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12.0, 12.0), 9.0, 9.0);
    QPainterPath mark;
    mark.moveTo(9.0, 9.5);
    // The control points only pull the curve: with both at y = 6.5 the bow peaks at y = 7.25. The
    // second curve brings the stroke back to the middle, above the dot.
    mark.cubicTo(9.0, 6.5, 15.0, 6.5, 15.0, 9.5);
    mark.cubicTo(15.0, 11.5, 12.0, 11.5, 12.0, 14.0);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12.0, 17.0), 1.2, 1.2);
}

void Upload(QPainter& p, const QColor& c)
{
    // A photograph with an arrow leaving it.
    p.setPen(Stroke(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.0, 9.0, 15.0, 11.0), 1.5, 1.5);
    QPainterPath hills;
    hills.moveTo(4.0, 19.0);
    hills.lineTo(8.5, 14.5);
    hills.lineTo(11.5, 17.0);
    hills.lineTo(14.0, 15.0);
    hills.lineTo(17.0, 19.0);
    p.drawPath(hills);
    p.setPen(Stroke(c, 1.8));
    // The shaft runs along the photograph's right edge at x = 18 and leaves it at the top; both
    // strokes of the head meet the shaft's end at (18.5, 3).
    p.drawLine(QPointF(18.5, 12.0), QPointF(18.5, 3.0));
    p.drawLine(QPointF(15.5, 6.0), QPointF(18.5, 3.0));
    p.drawLine(QPointF(21.5, 6.0), QPointF(18.5, 3.0));
}

// Split pictures: mode 0 none, 1 left A | right B, 2 top B / bottom A, 3 left B | right A,
// 4 top A / bottom B. A (the original) is light, B (the result) filled.
void Split(QPainter& p, int mode)
{
    const QRectF frame(3.0, 5.0, 18.0, 14.0);
    p.setPen(Qt::NoPen);
    // The light colour goes under the whole frame first; the opaque accent then covers the part
    // that shows B, so whatever stays uncovered is A.
    p.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 60));
    p.drawRect(frame);
    p.setBrush(kAccent);
    QRectF filled;
    // The frame spans x 3 to 21 and y 5 to 19, so both halves meet at 12. For mode 1 the filled
    // part is x 12 to 21, for mode 2 it is y 5 to 12.
    switch (mode) {
    case 1:
        filled = QRectF(12.0, 5.0, 9.0, 14.0);
        break;
    case 2:
        filled = QRectF(3.0, 5.0, 18.0, 7.0);
        break;
    case 3:
        filled = QRectF(3.0, 5.0, 9.0, 14.0);
        break;
    case 4:
        filled = QRectF(3.0, 12.0, 18.0, 7.0);
        break;
    default:
        // Mode 0, like any value outside 1 to 4, fills the frame completely and gets no dividing
        // line.
        filled = frame;
        break;
    }
    p.drawRect(filled);
    p.setPen(Stroke(kInk, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    if (mode == 1 || mode == 3)
        p.drawLine(QPointF(12.0, 5.0), QPointF(12.0, 19.0));
    if (mode == 2 || mode == 4)
        p.drawLine(QPointF(3.0, 12.0), QPointF(21.0, 12.0));
}

// --- Cursors: a dark shape with a white rim, so they show on any picture

void Outlined(QPainter& p, const QPainterPath& path, double width)
{
    p.setBrush(Qt::NoBrush);
    // The white stroke is 2 wider than the black one laid over it, which leaves a rim of 1 pixel
    // on each side: for width 1.6 it is 3.6 white under 1.6 black.
    p.setPen(Stroke(kWhite, width + 2.0));
    p.drawPath(path);
    p.setPen(Stroke(Qt::black, width));
    p.drawPath(path);
}

// Builds a line with an open arrow head at each end, as a path to be stroked, not filled. The two
// points must differ, because their distance is the divisor for the unit direction.
QPainterPath DoubleArrow(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    // Each end is paired with the direction that leads back into the line. From (2.5, 12) to
    // (21.5, 12), d is (1, 0) and n is (0, 1), so the first head runs (6.5, 15.5), (2.5, 12),
    // (6.5, 8.5).
    for (const auto& end : { std::make_pair(from, d), std::make_pair(to, -d) }) {
        path.moveTo(end.first + 4.0 * end.second + 3.5 * n);
        path.lineTo(end.first);
        path.lineTo(end.first + 4.0 * end.second - 3.5 * n);
    }
    return path;
}

void ArrowCursor(QPainter& p)
{
    QPolygonF arrow;
    // The first point is the arrow's tip, at the centre of the top-left pixel; the others go round
    // the shape from there.
    arrow << QPointF(0.5, 0.5) << QPointF(0.5, 12.5) << QPointF(3.5, 9.5) << QPointF(6.0, 14.5)
          << QPointF(8.0, 13.5) << QPointF(5.5, 8.5) << QPointF(9.5, 8.5);
    p.setPen(QPen(kWhite, 1.0));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
}

void LensCursor(QPainter& p, int sign)
{
    // The lens centre is the hot spot, (6, 5).
    p.setPen(Stroke(kWhite, 3.4));
    // Half-transparent white, so the picture under the cursor still shows through the glass.
    p.setBrush(QColor(255, 255, 255, 140));
    p.drawEllipse(QPointF(6.0, 5.0), 4.3, 4.3);
    p.drawLine(QPointF(9.5, 8.5), QPointF(14.0, 13.0));
    p.setPen(Stroke(Qt::black, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.0, 5.0), 4.3, 4.3);
    p.setPen(Stroke(Qt::black, 2.2));
    p.drawLine(QPointF(9.5, 8.5), QPointF(14.0, 13.0));
    p.setPen(Stroke(Qt::black, 1.2));
    // The bar is drawn for every sign, so unlike Lens this has no empty glass: zero gives a minus
    // as well.
    p.drawLine(QPointF(4.0, 5.0), QPointF(8.0, 5.0));
    if (sign > 0)
        p.drawLine(QPointF(6.0, 3.0), QPointF(6.0, 7.0));
}

// --- Larger pictures

void ProductLogo(QPainter& p, int width, int height)
{
    // Three nested frames that grow to the upper right: an image being enlarged.
    const double unit = height / 90.0;
    p.setPen(Qt::NoPen);
    const QColor shades[3] = { QColor(46, 123, 207, 70), QColor(46, 123, 207, 140), kAccent };
    const double sides[3] = { 62.0, 44.0, 26.0 };
    // The frames share the lower-left corner at (14, 76) units, and each is drawn upwards from
    // there: side 62 begins at y = 14, side 26 at y = 50. The largest comes first, so the smaller,
    // stronger ones stay visible on top.
    for (int i = 0; i < 3; ++i) {
        const double side = sides[i] * unit;
        p.setBrush(shades[i]);
        p.drawRoundedRect(QRectF(14.0 * unit, (76.0 * unit) - side, side, side), 5.0 * unit, 5.0 * unit);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(40 * unit));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(QRectF(92.0 * unit, 0, width - 92.0 * unit, height), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Tolvan"));
    // Measured with the heavier font the name was drawn in, since the number has to start where
    // that text and a space end. Measuring with the lighter font would misplace it.
    const QFontMetricsF metrics(font);
    QFont version = font;
    version.setWeight(QFont::Normal);
    p.setFont(version);
    p.setPen(kAccent);
    // The rectangle may reach past the picture's right edge; with left alignment only its left
    // side places the text.
    p.drawText(QRectF(92.0 * unit + metrics.horizontalAdvance(QStringLiteral("Tolvan ")), 0, width, height),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("3"));
}

void CompanyLogo(QPainter& p, int side)
{
    // A ring with a short tail: the maker's monogram.
    const double unit = side / 64.0;
    p.setPen(Stroke(kInk, 7.0 * unit));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(30.0 * unit, 30.0 * unit), 19.0 * unit, 19.0 * unit);
    p.setPen(Stroke(kAccent, 7.0 * unit));
    // The tail begins about 14.1 units from the ring's centre, just inside the band of 15.5 to
    // 22.5 that the ring's stroke covers, so it crosses the ring completely and lies over it.
    p.drawLine(QPointF(40.0 * unit, 40.0 * unit), QPointF(54.0 * unit, 54.0 * unit));
}

void SharingHeader(QPainter& p, int width, int height)
{
    QLinearGradient band(0, 0, width, 0);
    band.setColorAt(0.0, QColor(236, 242, 249));
    band.setColorAt(1.0, QColor(214, 228, 244));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(0, 0, width, height), 6, 6);
    // A small stack of photographs and an arrow carrying one away.
    for (int i = 2; i >= 0; --i) {
        // Counting down paints the rearmost sheet first, at (36, 22), and the white front one
        // last, at (24, 14). The hills and the sun below are placed inside that front sheet.
        p.setBrush(i == 0 ? kWhite : QColor(248, 250, 253));
        p.setPen(QPen(QColor(170, 186, 204), 1.0));
        p.drawRoundedRect(QRectF(24 + 6 * i, 14 + 4 * i, 52, 38), 3, 3);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentLight);
    QPolygonF hills;
    hills << QPointF(28, 48) << QPointF(42, 32) << QPointF(52, 42) << QPointF(60, 36) << QPointF(72, 48);
    p.drawPolygon(hills);
    p.setBrush(QColor(250, 196, 80));
    p.drawEllipse(QPointF(64, 24), 4, 4);
    p.setPen(Stroke(kAccent, 4.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(92, 46);
    arc.cubicTo(120, 46, 130, 30, 150, 22);
    p.drawPath(arc);
    p.drawLine(QPointF(150, 22), QPointF(141, 20));
    p.drawLine(QPointF(150, 22), QPointF(145, 30));
    // Dots that fade to the right, for a calm end.
    for (int i = 0; i < 10; ++i) {
        p.setPen(Qt::NoPen);
        // The opacity falls from 200 to 38 over the ten dots. The step and the count belong
        // together: at i = 12 the value would be -16, which is no valid colour.
        p.setBrush(QColor(46, 123, 207, 200 - 18 * i));
        p.drawEllipse(QPointF(180 + 22 * i, height / 2.0), 3.0, 3.0);
    }
}

// The bottom-right corner of the preview's drop shadow: ring i (distance i + 1 from the image)
// in the same greys as the shadow's straight rings, round around the image corner at (15, 15).
QImage ShadowCorner()
{
    // One grey per ring, darkest next to the image. The length, 14, is also the limit tested
    // before the table is read.
    static const int greys[14] = { 144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190 };
    QImage corner(30, 30, QImage::Format_ARGB32);
    corner.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const int dx = x - 15;
            const int dy = y - 15;
            if (dx < 0 && dy < 0)
                continue; // under the image
            // Next to a straight side only the distance from that side counts. In the corner it is
            // the distance of the pixel's centre from (15, 15): pixel (18, 19) gives hypot(3.5,
            // 4.5) - 0.5 = 5.2, so ring 5 and grey 173. Along dy = 0 the result is nearly dx, so
            // the round part meets the straight rings without a step.
            int ring;
            if (dy < 0)
                ring = dx;
            else if (dx < 0)
                ring = dy;
            else
                ring = int(std::lround(std::hypot(dx + 0.5, dy + 0.5) - 0.5));
            // Keeps the table index in range and leaves the last row and column, 29, transparent,
            // since they lie 14 or more from the image.
            if (ring >= 14)
                continue;
            corner.setPixel(x, y, qRgb(greys[ring], greys[ring], greys[ring]));
        }
    }
    return corner;
}

void Backdrop(QPainter& p, int side, bool selected)
{
    // Both states use the same frame so that they line up. The inset of 2.5 leaves room for the
    // wider pen, which reaches 1.5 beyond the frame.
    const QRectF frame(2.5, 2.5, side - 5.0, side - 5.0);
    QLinearGradient fill(0, 0, 0, side);
    if (selected) {
        fill.setColorAt(0.0, QColor(205, 225, 248));
        fill.setColorAt(1.0, QColor(172, 203, 240));
        p.setPen(QPen(kAccent, 3.0));
    } else {
        fill.setColorAt(0.0, QColor(236, 237, 239));
        fill.setColorAt(1.0, QColor(218, 220, 223));
        p.setPen(QPen(QColor(190, 193, 197), 1.0));
    }
    p.setBrush(fill);
    p.drawRoundedRect(frame, 8.0, 8.0);
}

void Placeholder(QPainter& p, int side)
{
    // Sizes below are in 96ths of the side, so the drawing scales as a whole; the question mark is
    // centred in the same rectangle as the card.
    const double unit = side / 96.0;
    p.setPen(QPen(QColor(170, 174, 180), 2.0 * unit));
    p.setBrush(QColor(246, 247, 248));
    p.drawRoundedRect(QRectF(10 * unit, 18 * unit, 76 * unit, 60 * unit), 5 * unit, 5 * unit);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(40 * unit));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(150, 156, 164));
    p.drawText(QRectF(10 * unit, 18 * unit, 76 * unit, 60 * unit), Qt::AlignCenter, QStringLiteral("?"));
}

// Draws a filled triangle that keeps 1.5 pixels from the edges. For 'L' at 8 by 14 the tip is
// (1.5, 7) and the base runs from (6.5, 1.5) to (6.5, 12.5). Any letter other than L, R and U
// points down.
void SideArrow(QPainter& p, int width, int height, char direction, const QColor& c)
{
    QPolygonF triangle;
    const double w = width;
    const double h = height;
    switch (direction) {
    case 'L':
        triangle << QPointF(1.5, h / 2) << QPointF(w - 1.5, 1.5) << QPointF(w - 1.5, h - 1.5);
        break;
    case 'R':
        triangle << QPointF(w - 1.5, h / 2) << QPointF(1.5, 1.5) << QPointF(1.5, h - 1.5);
        break;
    case 'U':
        triangle << QPointF(w / 2, 1.5) << QPointF(1.5, h - 1.5) << QPointF(w - 1.5, h - 1.5);
        break;
    default:
        triangle << QPointF(w / 2, h - 1.5) << QPointF(1.5, 1.5) << QPointF(w - 1.5, 1.5);
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(triangle);
}

void Flip(QPainter& p)
{
    // Two arrows trading places: width and height exchanged.
    p.setPen(Stroke(kInk, 2.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath upper;
    upper.moveTo(7, 13);
    upper.cubicTo(9, 6, 21, 6, 24, 12);
    p.drawPath(upper);
    p.drawLine(QPointF(24, 12), QPointF(18.5, 11.0));
    p.drawLine(QPointF(24, 12), QPointF(25.5, 6.5));
    p.setPen(Stroke(kAccent, 2.2));
    QPainterPath lower;
    // The lower arrow is the upper one turned half way round the centre (16, 16): each coordinate
    // is 32 minus its partner, so (7, 13) becomes (25, 19). A change to one arrow needs the same
    // change in the other.
    lower.moveTo(25, 19);
    lower.cubicTo(23, 26, 11, 26, 8, 20);
    p.drawPath(lower);
    p.drawLine(QPointF(8, 20), QPointF(13.5, 21.0));
    p.drawLine(QPointF(8, 20), QPointF(6.5, 25.5));
}

void Reset(QPainter& p)
{
    // An arrow turning back round a circle.
    const QPointF centre(16.0, 16.0);
    const double radius = 9.0;
    const double radians = 3.14159265358979 / 180.0;
    QPainterPath arc;
    // The angle goes from 100 to 400 degrees, which is 300 degrees of the circle in short straight
    // pieces. Because y is negated, growing angles run anticlockwise on screen: from just left of
    // the top round to the upper right, with an opening of 60 degrees.
    for (int degrees = 100; degrees <= 400; degrees += 5) {
        const QPointF point
            = centre + radius * QPointF(std::cos(degrees * radians), -std::sin(degrees * radians));
        if (degrees == 100)
            arc.moveTo(point);
        else
            arc.lineTo(point);
    }
    p.setPen(Stroke(kInk, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The head at the end, along the direction of travel.
    const double end = 400.0 * radians;
    const QPointF tip = centre + radius * QPointF(std::cos(end), -std::sin(end));
    // The derivative of (cos, -sin) is (-sin, -cos), which is the direction of travel; atan2 takes
    // its y part first. At 400 degrees it is about (-0.64, -0.77), up and to the left.
    const double heading = std::atan2(-std::cos(end), -std::sin(end));
    p.setPen(Stroke(kAccent, 2.4));
    // Two barbs, each 6 pixels long, go back from the tip at 0.6 radians, about 34 degrees, to
    // either side of the path.
    for (const double side : { 0.6, -0.6 })
        p.drawLine(tip, tip - 6.0 * QPointF(std::cos(heading + side), std::sin(heading + side)));
}

// The batch strip's stepping buttons: a filled arrow in a rounded square.
void BatchArrow(QPainter& p, char direction)
{
    p.setPen(Stroke(kMuted, 1.2));
    p.setBrush(QColor(246, 247, 248));
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    // The two arrows mirror each other about x = 12, so 7 pairs with 17 and 15 with 9. Any
    // direction but 'L' gives the right one.
    QPolygonF arrow;
    if (direction == 'L')
        arrow << QPointF(7, 12) << QPointF(15, 6.5) << QPointF(15, 17.5);
    else
        arrow << QPointF(17, 12) << QPointF(9, 6.5) << QPointF(9, 17.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(arrow);
}

// Select or deselect all: three small frames, the front one ticked.
void SelectAllPicture(QPainter& p)
{
    p.setPen(Stroke(kMuted, 1.2));
    p.setBrush(QColor(246, 247, 248));
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    p.setPen(Stroke(kInk, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5.5, 5.5, 7, 7));
    p.drawRect(QRectF(8.5, 8.5, 7, 7));
    // Only the front frame is filled; its white hides the lines of the frame behind it and gives
    // the tick a plain ground.
    p.setBrush(kWhite);
    p.drawRect(QRectF(11.5, 11.5, 7, 7));
    p.setPen(Stroke(kAccent, 1.8));
    p.drawLine(QPointF(13, 15), QPointF(14.8, 17));
    p.drawLine(QPointF(14.8, 17), QPointF(17.5, 12.8));
}

void Chain(QPainter& p, int width, int height)
{
    // Two links hooked into each other: width and height keep their ratio.
    p.setPen(Stroke(kMuted, 2.0));
    p.setBrush(Qt::NoBrush);
    const double w = width - 4.0;
    // Each link takes 0.55 of the height, so the two overlap in the middle. At 14 by 40 a link is
    // 22 high: the upper covers y 1.5 to 23.5, the lower 16.5 to 38.5. Corner radii of half the
    // width make the ends semicircles.
    const double link = height * 0.55;
    p.drawRoundedRect(QRectF(2.0, 1.5, w, link), w / 2.0, w / 2.0);
    p.drawRoundedRect(QRectF(2.0, height - 1.5 - link, w, link), w / 2.0, w / 2.0);
}

void Dot(QPainter& p, int side, const QColor& c)
{
    // The light spot lies above and to the left of the middle; for side 10 it is at (4, 3.5) and
    // fades to the plain colour within 6 pixels.
    QRadialGradient shade(side * 0.4, side * 0.35, side * 0.6);
    shade.setColorAt(0.0, c.lighter(140));
    shade.setColorAt(1.0, c);
    p.setPen(QPen(c.darker(130), 1.0));
    p.setBrush(shade);
    p.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
}

void Swatch(QPainter& p)
{
    // A colour swatch with the menu caret.
    p.setPen(QPen(kInk, 1.0));
    // Gradient points are picture coordinates, not relative to the square, so its span of 1.5 to
    // 10.5 shows nearly the whole run of colours.
    QLinearGradient hues(0, 0, 10, 10);
    hues.setColorAt(0.0, QColor(230, 80, 70));
    hues.setColorAt(0.5, QColor(250, 200, 70));
    hues.setColorAt(1.0, QColor(60, 140, 220));
    p.setBrush(hues);
    p.drawRoundedRect(QRectF(1.5, 2.5, 9.0, 9.0), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    QPolygonF caret;
    caret << QPointF(11.5, 6.5) << QPointF(15.5, 6.5) << QPointF(13.5, 9.5);
    p.drawPolygon(caret);
}

void Eyedropper(QPainter& p)
{
    // Tip at the bottom-left pixel, which is the cursor's hot spot (0, 15).
    p.setPen(Stroke(kWhite, 3.6));
    p.drawLine(QPointF(1.0, 15.0), QPointF(10.0, 6.0));
    p.setPen(Stroke(kInk, 1.6));
    p.drawLine(QPointF(1.0, 15.0), QPointF(10.0, 6.0));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(12.0, 4.0), 3.2, 3.2);
    p.setPen(Stroke(kInk, 2.0));
    // The collar lies at right angles to the shaft, between it and the bulb.
    p.drawLine(QPointF(8.0, 4.5), QPointF(11.5, 8.0));
}

void Gear(QPainter& p, const QPointF& centre, double outer, const QColor& c)
{
    // Eight teeth round a ring.
    QPainterPath teeth;
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath one;
        // A tooth is made pointing up from the origin, then turned and moved to the centre. Its
        // inner end, at 0.4 of the outer radius, lies inside the ring's body at 0.72, so the union
        // closes without gaps.
        one.addRoundedRect(QRectF(-outer * 0.2, -outer, outer * 0.4, outer * 0.6), 0.6, 0.6);
        teeth.addPath(QTransform().translate(centre.x(), centre.y()).rotate(tooth * 45.0).map(one));
    }
    QPainterPath body;
    body.addEllipse(centre, outer * 0.72, outer * 0.72);
    QPainterPath hole;
    hole.addEllipse(centre, outer * 0.3, outer * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The hole is subtracted last, after teeth and body are one shape, and stays transparent.
    p.drawPath(teeth.united(body).subtracted(hole));
}

void ManagePreset(QPainter& p, int width, int height)
{
    // A gear with the menu caret beside it.
    const double side = height;
    // The gear fills the square at the left, and the caret gets the rest of the width: at 24 by 16
    // it runs from x = 17 to 23.5 with its tip at 20.25.
    Gear(p, QPointF(side / 2.0, height / 2.0), side / 2.0 - 0.5, kInk);
    QPolygonF caret;
    const double left = side + 1.0;
    caret << QPointF(left, height / 2.0 - 1.5) << QPointF(width - 0.5, height / 2.0 - 1.5)
          << QPointF((left + width - 0.5) / 2.0, height / 2.0 + 2.0);
    // No pen is set here: the caret has no outline because Gear left the painter without a pen.
    // Drawing it before the gear would change that.
    p.setBrush(kInk);
    p.drawPolygon(caret);
}

void Disclosure(QPainter& p, int side, bool opened)
{
    // A triangle pointing right (closed) or down (opened).
    QPolygonF triangle;
    // The closed triangle is the opened one with x and y exchanged; for side 12 the tip moves from
    // (6, 10) to (10, 6).
    if (opened)
        triangle << QPointF(1.5, 3.0) << QPointF(side - 1.5, 3.0) << QPointF(side / 2.0, side - 2.0);
    else
        triangle << QPointF(3.0, 1.5) << QPointF(side - 2.0, side / 2.0) << QPointF(3.0, side - 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(triangle);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which chooses its platform plug-in while it is
    // constructed. With offscreen the tool also runs where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Checked after the application object has removed the options Qt itself understands from
    // argc, so only the tool's own argument is counted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: product-art <output folder>\n");
        return 2;
    }
    gFolder = QString::fromLocal8Bit(argv[1]);

    Draw("icons/hand_24_normal.png", 24, 24, [](QPainter& p) { Hand(p, kInk); });
    Draw("icons/hand_24_active.png", 24, 24, [](QPainter& p) { Hand(p, kAccent); });
    Draw("icons/magnifying_glass_24_normal.png", 24, 24, [](QPainter& p) { Lens(p, kInk, 0); });
    Draw("icons/magnifying_glass_24_active.png", 24, 24, [](QPainter& p) { Lens(p, kAccent, 0); });
    Draw("icons/magnifying_glass_zoom_in_24_normal.png", 24, 24, [](QPainter& p) { Lens(p, kInk, 1); });
    Draw("icons/magnifying_glass_zoom_in_24_active.png", 24, 24, [](QPainter& p) { Lens(p, kAccent, 1); });
    Draw("icons/magnifying_glass_zoom_out_24_normal.png", 24, 24, [](QPainter& p) { Lens(p, kInk, -1); });
    Draw("icons/magnifying_glass_zoom_out_24_active.png", 24, 24, [](QPainter& p) { Lens(p, kAccent, -1); });
    Draw("icons/inpreview_24_normal.png", 24, 24, [](QPainter& p) { Adjustment(p, kInk); });
    Draw("icons/inpreview_24_active.png", 24, 24, [](QPainter& p) { Adjustment(p, kAccent); });
    Draw("icons/help_24_normal.png", 24, 24, [](QPainter& p) { Help(p, kInk); });
    Draw("icons/help_24_active.png", 24, 24, [](QPainter& p) { Help(p, kAccent); });
    Draw("icons/flickr_24_active.png", 24, 24, [](QPainter& p) { Upload(p, kInk); });
    Draw("icons/flickr_24_inactive.png", 24, 24, [](QPainter& p) { Upload(p, kAccent); });
    // The position in this table is the mode passed to Split, so the order must follow Split's
    // cases.
    const char* const splits[5] = { "split_none_24_normal.png", "split_horizontal_AB_24_normal.png",
        "split_vertical_BA_24_normal.png", "split_horizontal_BA_24_normal.png",
        "split_vertical_AB_24_normal.png" };
    for (int mode = 0; mode < 5; ++mode)
        Draw(QStringLiteral("icons/") + splits[mode], 24, 24, [mode](QPainter& p) { Split(p, mode); });
    Draw("icons/color_picker_menu_16_normal.png", 16, 16, Swatch);
    Draw("icons/eyedropper_16_normal.png", 16, 16, Eyedropper);

    for (const char direction : { 'L', 'R', 'U', 'D' }) {
        const bool across = direction == 'L' || direction == 'R';
        // Arrows pointing sideways are tall and narrow, the others wide and low; SideArrow gets
        // the same size as the canvas.
        const int width = across ? 8 : 14;
        const int height = across ? 14 : 8;
        const QString stem = QStringLiteral("icons/%1-Arrow-Side-").arg(QLatin1Char(direction));
        Draw(stem + "Passive", width, height,
            [=](QPainter& p) { SideArrow(p, width, height, direction, kMuted); });
        Draw(stem + "Hover", width, height,
            [=](QPainter& p) { SideArrow(p, width, height, direction, kAccent); });
    }
    Draw("icons/Question.png", 96, 96, [](QPainter& p) { Placeholder(p, 96); });
    Draw("icons/BatchThumbnailBase_Normal.png", 128, 128, [](QPainter& p) { Backdrop(p, 128, false); });
    Draw("icons/BatchThumbnailBase_Selected.png", 128, 128, [](QPainter& p) { Backdrop(p, 128, true); });
    Draw("icons/Flip-Button", 32, 32, Flip);
    Draw("icons/Reset-Button", 32, 32, Reset);
    Draw("icons/L-Arrow-Button", 24, 24, [](QPainter& p) { BatchArrow(p, 'L'); });
    Draw("icons/R-Arrow-Button", 24, 24, [](QPainter& p) { BatchArrow(p, 'R'); });
    Draw("icons/SelectAll-Button", 24, 24, SelectAllPicture);
    Draw("icons/chain", 14, 40, [](QPainter& p) { Chain(p, 14, 40); });
    Draw("icons/green_dot", 10, 10, [](QPainter& p) { Dot(p, 10, QColor(70, 180, 90)); });
    Draw("icons/grey_dot", 10, 10, [](QPainter& p) { Dot(p, 10, QColor(170, 174, 178)); });
    Draw("icons/manage_preset.png", 16, 16, [](QPainter& p) { Gear(p, QPointF(8, 8), 7.5, kInk); });
    Draw("icons/manage_preset_mac.png", 24, 16, [](QPainter& p) { ManagePreset(p, 24, 16); });
    Draw("icons/disclosure_closed.png", 12, 12, [](QPainter& p) { Disclosure(p, 12, false); });
    Draw("icons/disclosure_opened.png", 12, 12, [](QPainter& p) { Disclosure(p, 12, true); });

    Draw("cursors/arrow_16_cursor.png", 16, 16, ArrowCursor);
    Draw("cursors/magnifying_glass_zoom_in_16_cursor.png", 16, 16, [](QPainter& p) { LensCursor(p, 1); });
    Draw("cursors/magnifying_glass_zoom_out_16_cursor.png", 16, 16, [](QPainter& p) { LensCursor(p, -1); });
    Draw("cursors/HorizToolCursor", 24, 24,
        [](QPainter& p) { Outlined(p, DoubleArrow(QPointF(2.5, 12), QPointF(21.5, 12)), 1.6); });
    Draw("cursors/VertToolCursor", 24, 24,
        [](QPainter& p) { Outlined(p, DoubleArrow(QPointF(12, 2.5), QPointF(12, 21.5)), 1.6); });
    Draw("cursors/L-DiagToolCursor", 24, 24,
        [](QPainter& p) { Outlined(p, DoubleArrow(QPointF(4, 4), QPointF(20, 20)), 1.6); });
    Draw("cursors/R-DiagToolCursor", 24, 24,
        [](QPainter& p) { Outlined(p, DoubleArrow(QPointF(20, 4), QPointF(4, 20)), 1.6); });
    Draw("cursors/MoveToolCursor", 24, 24, [](QPainter& p) {
        // Both arrows go into one path so that the white rim of the whole cross is painted before
        // any black. Outlined one after the other, the second arrow's rim would cut through the
        // first one's shaft.
        QPainterPath both = DoubleArrow(QPointF(2.5, 12), QPointF(21.5, 12));
        both.addPath(DoubleArrow(QPointF(12, 2.5), QPointF(12, 21.5)));
        Outlined(p, both, 1.6);
    });

    // The size appears twice in calls like this one, for the canvas and for the drawing function;
    // the two must agree or the picture is cut off or leaves empty space.
    Draw("product_logo.png", 320, 90, [](QPainter& p) { ProductLogo(p, 320, 90); });
    Draw("company_logo.png", 64, 64, [](QPainter& p) { CompanyLogo(p, 64); });
    Draw("Flickr-header.png", 420, 66, [](QPainter& p) { SharingHeader(p, 420, 66); });
    Save(ShadowCorner(), QStringLiteral("corner.png"));
    // One failed file is enough for exit code 1, though the other pictures have been written by
    // then; 2 is kept for wrong usage.
    return gFailures == 0 ? 0 : 1;
}
