/*
 * Measures how readable the foreground and background colours of two windows are, by computing the
 * contrast ratio of each listed pair and comparing it with the pair's minimum. The data function
 * crosses one table of pairs with both themes, and the test looks the two colour names up in the
 * window's palette and passes the results to the formula. The theme travels only inside the row's
 * name, so the format of that name is part of the data. A separate test pins the formula itself,
 * so that a failing pair points at a palette and not at the arithmetic.
 */
#include "settings/settings_window.h"
#include "widget/theme_palette.h"

#include <QColor>
#include <QTest>
#include <cmath>

namespace
{

// Relative luminance of an sRGB colour, as WCAG 2 defines it.
double luminance(const QColor &colour)
{
    // Undoes the sRGB gamma for a channel from 0 to 1: a straight line near black, a power curve
    // above it. The grey #767676 has channels of 118/255 = 0.463, which take the curve and give
    // about 0.181.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1, black gives 0 and a grey gives its own linear
    // value.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant and keeps the
    // ratio at 1 or more. The 0.05 also prevents a division by zero for black: white on black is
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// WCAG AA: 4.5:1 for text, 3:1 for the parts of controls and graphics that must be seen.
constexpr double TEXT = 4.5;
constexpr double GRAPHIC = 3.0;

// Any window name other than "settings" is looked up in the widget's themes.
QColor colour_of(const QString &window, const QString &theme, const QString &name)
{
    if (window == QLatin1String("settings"))
        return QColor(murmex::settings::THEME_PALETTES().value(theme).value(name).toString());
    return murmex::widget::colour_by_name(murmex::widget::THEMES().at(theme), name);
}

} // namespace

// The colour pairs both windows draw their texts and controls in meet WCAG AA in both themes.
class TestThemeContrast : public QObject
{
    Q_OBJECT

private slots:
    void pairs_meet_wcag_aa_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QString>("background");
        QTest::addColumn<double>("minimum");
        // The "what" text goes into the row's name alone; the test never fetches it.
        struct Pair {
            const char *window, *what, *foreground, *background;
            double minimum;
        };
        const Pair pairs[] = {
            { "settings", "body text on the window", "TEXT", "BG", TEXT },
            { "settings", "body text on the bars", "TEXT", "SURFACE", TEXT },
            { "settings", "body text on a card", "TEXT", "CARD", TEXT },
            { "settings", "field text", "TEXT", "CARD_SOFT", TEXT },
            { "settings", "status line on the footer", "MUTED", "SURFACE", TEXT },
            { "settings", "field label", "MUTED", "CARD_SOFT", TEXT },
            { "settings", "hint and inactive tab on a card", "MUTED_SOFT", "CARD", TEXT },
            { "settings", "placeholder in a field", "MUTED_SOFT", "CARD_SOFT", TEXT },
            { "settings", "accent text on a card", "ACCENT", "CARD", TEXT },
            { "settings", "filled button label", "ON_ACCENT", "ACCENT_ALT", TEXT },
            { "settings", "saved status", "SUCCESS", "SURFACE", TEXT },
            { "settings", "switch and slider on a card", "ACCENT_ALT", "CARD", GRAPHIC },
            { "widget", "title at the shell's start", "TEXT", "CARD", TEXT },
            { "widget", "title at the shell's end", "TEXT", "WIDGET_GRADIENT_END", TEXT },
            { "widget", "status at the shell's start", "MUTED", "CARD", TEXT },
            { "widget", "status at the shell's end", "MUTED", "WIDGET_GRADIENT_END", TEXT },
            { "widget", "message strip", "TEXT", "CARD_SOFT", TEXT },
            { "widget", "idle level bars at the shell's start", "BAR_INACTIVE", "CARD", GRAPHIC },
            { "widget", "idle level bars at the shell's end", "BAR_INACTIVE", "WIDGET_GRADIENT_END", GRAPHIC },
            { "widget", "live level bars at the shell's start", "BAR_ACTIVE", "CARD", GRAPHIC },
            { "widget", "live level bars at the shell's end", "BAR_ACTIVE", "WIDGET_GRADIENT_END", GRAPHIC },
            { "widget", "Start icon on its button", "ACCENT", "CARD_ACTIVE", GRAPHIC },
            { "widget", "Stop icon on its button", "TEXT", "ACCENT", GRAPHIC },
            { "widget", "settings icon on the shell", "SETTINGS_ICON", "CARD", GRAPHIC },
            { "widget", "close icon on the shell", "CLOSE_ICON", "CARD", GRAPHIC },
        };
        for (const char *theme : { "dark", "light" }) {
            for (const Pair &pair : pairs) {
                // The test cuts the theme out of this name, so the window must stay one word,
                // followed by a space, the theme and a colon.
                QTest::addRow("%s %s: %s", pair.window, theme, pair.what)
                    << QString::fromLatin1(pair.window) << QString::fromLatin1(pair.foreground)
                    << QString::fromLatin1(pair.background) << pair.minimum;
            }
        }
    }

    void pairs_meet_wcag_aa()
    {
        QFETCH(QString, window);
        QFETCH(QString, foreground);
        QFETCH(QString, background);
        QFETCH(double, minimum);
        // For "widget light: close icon on the shell" the second word is "light:", and dropping
        // its last character leaves "light".
        const QString theme = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 1, 1).chopped(1);
        const QColor front = colour_of(window, theme, foreground);
        const QColor back = colour_of(window, theme, background);
        // Checked before measuring because an invalid QColor reads as black, so a misspelt name
        // could otherwise pass against a light colour.
        QVERIFY2(front.isValid() && back.isValid(), qPrintable(foreground + " or " + background + " is unknown"));
        const double ratio = contrast(front, back);
        qInfo("%s %s: %s %s on %s %s = %.2f:1", qPrintable(window), qPrintable(theme), qPrintable(foreground),
              qPrintable(front.name()), qPrintable(background), qPrintable(back.name()), ratio);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1:1, below %2:1").arg(ratio, 0, 'f', 2).arg(minimum)));
    }

    // The formula itself, on the pairs WCAG's own examples give.
    void formula_matches_known_ratios()
    {
        QCOMPARE(contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
        // With a luminance of about 0.181 the grey gives 1.05 / 0.231, which is about 4.54 and
        // just above the minimum for text.
        QVERIFY(std::abs(contrast(QColor("#767676"), Qt::white) - 4.54) < 0.01);
    }
};

QTEST_GUILESS_MAIN(TestThemeContrast)
#include "test_theme_contrast.moc"
