#pragma once
// Dialog units: sizes given in the units of a dialog template, turned into pixels for a font the
// way the classic dialog manager does it (a quarter of the average Latin character width across,
// an eighth of the line height down).

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_averageWidth = (metrics.horizontalAdvance(alphabet) + 26) / 52;
        m_height = metrics.height();
    }

    int X(int units) const { return (units * m_averageWidth + 2) / 4; }
    int Y(int units) const { return (units * m_height + 4) / 8; }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const {
        return {X(x), Y(y), X(width), Y(height)};
    }

  private:
    int m_averageWidth = 6;
    int m_height = 13;
};
