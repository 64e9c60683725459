// The rules that turn the dialog's Windows-flavoured data into Qt terms: dialog units
// into pixels, the template's font into one this system has, Windows file filters into
// Qt name filters, Windows line ends into Qt's.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <string>

namespace brivon::qtui {

// Dialog base units of a font: the average character width and the character height in
// pixels. A horizontal dialog unit is a quarter of the width, a vertical one an eighth of
// the height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// Base units measured as Windows measures a dialog font: the width of the 52 Latin letters,
// halved and rounded, divided by 26; the height is the font's full line height.
DialogBaseUnits BaseUnitsFor(const QFont& font);

// value * numerator / denominator, rounded half away from zero (the rounding of Windows' MulDiv).
int MulDivRounded(int value, int numerator, int denominator);

// A rectangle in dialog units mapped to pixels.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits units);

// The family to draw the dialog in: the template's face when this system has it, else the
// first CJK-capable family found (the Chinese texts must show), else empty (the system's
// default family).
QString ChooseDialogFontFamily(const QStringList& availableFamilies, const QString& templateFace);

// Windows filter syntax ("description|pattern|description|pattern||", patterns separated
// by ';') as Qt name filters ("description (pattern pattern)"). "*.*" means every file.
QStringList NameFiltersFromWindowsFilter(const std::string& filter);

// A Windows default extension ("dat", ".dat", "*.dat") as a Qt default suffix; one made of
// wildcards ("*.*") gives none.
QString DefaultSuffixFromExtension(const std::string& extension);

// UTF-8 text with Windows line ends ("\r\n") as a Qt string with '\n' only.
QString TextFromWindows(const std::string& text);

}  // namespace brivon::qtui
