/*
 * Converts dialog data written for Windows into values Qt can use, with functions that keep no
 * dialog state. BaseUnitsFor measures a font, and its result is the scale that DialogUnitsToPixels
 * applies through MulDivRounded. The remaining functions work on text: font families, file
 * filters, default suffixes and line ends.
 */
#include "platform/qt/DialogLayout.h"

#include <QFontMetrics>
#include <QRegularExpression>

namespace brivon::qtui {

DialogBaseUnits BaseUnitsFor(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Integer steps round the average to the nearest pixel: a width of 390 gives 15, then 16 / 2 =
    // 8.
    return DialogBaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

// Works on magnitudes and puts the sign back last, so both signs round alike: 7 * 6 / 4 is (42 +
// 2) / 4 = 11, and -7 gives -11. The product is 64-bit so it cannot overflow; a zero denominator
// gives 0.
int MulDivRounded(int value, int numerator, int denominator) {
    if (denominator == 0) return 0;
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = (denominator > 0 ? denominator : -denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (product < 0 ? -product : product) + half;
    const long long quotient = magnitude / (denominator > 0 ? denominator : -denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

QRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units) {
    // Position and size are rounded separately, so a right edge can differ by a pixel from x + cx
    // converted at once.
    return QRect(MulDivRounded(x, units.x, 4), MulDivRounded(y, units.y, 8), MulDivRounded(cx, units.x, 4),
                 MulDivRounded(cy, units.y, 8));
}

QString ChooseDialogFontFamily(const QStringList& availableFamilies, const QString& templateFace) {
    const QStringList wanted = {
        templateFace,
        QStringLiteral("SimSun"),
        QStringLiteral("NSimSun"),
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("Droid Sans Fallback"),
    };
    // List order is the preference. Case is ignored in the match, and the name returned is spelled
    // as in this list.
    for (const QString& family : wanted) {
        if (!family.isEmpty() && availableFamilies.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return QString();
}

namespace {

// True when `description` ends with its own patterns in parentheses, as "File type(*.dat)" does.
bool DescriptionShowsPatterns(const QString& description, const QStringList& patterns) {
    if (!description.endsWith(QLatin1Char(')'))) return false;
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (open < 0) return false;
    // The length leaves out both parentheses: "A(*.dat)" has 8 characters with the bracket at 1,
    // so 5 are taken.
    const QString inside = description.mid(open + 1, description.size() - open - 2);
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return inside.split(separators, Qt::SkipEmptyParts) == patterns;
}

}  // namespace

QStringList NameFiltersFromWindowsFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Takes description and pattern in pairs; a last description without a pattern part is
    // dropped. "Data|*.dat;*.bin||" gives "Data (*.dat *.bin)", then the empty description stops
    // the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty()) break;  // "||" ends the list
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
        }
        // An empty pattern part skips only this pair; later pairs are still read.
        if (patterns.isEmpty()) continue;
        // Windows shows the description alone; Qt shows the whole filter and takes the patterns
        // from its closing parentheses. A description that already ends with them is the whole
        // filter, so it is shown once as it stands.
        if (DescriptionShowsPatterns(description, patterns)) {
            filters << description;
        } else {
            // Both values go in through one arg call, so a "%1" inside a description is not
            // replaced again.
            filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
        }
    }
    return filters;
}

QString DefaultSuffixFromExtension(const std::string& extension) {
    QString suffix = QString::fromStdString(extension);
    if (suffix.startsWith(QStringLiteral("*."))) {
        suffix = suffix.mid(2);
    } else if (suffix.startsWith(QLatin1Char('.'))) {
        suffix = suffix.mid(1);
    }
    // Checked after the prefix is cut: "*.*" has become "*" here and gives an empty suffix, while
    // "*.dat" is already "dat".
    if (suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?'))) {
        return QString();
    }
    return suffix;
}

QString TextFromWindows(const std::string& text) {
    QString result = QString::fromStdString(text);
    // Only the pair is replaced; a lone '\r' stays in the text.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

}  // namespace brivon::qtui
