/*
 * Sets up the application's look. It registers bundled fonts or falls back to an installed family,
 * and works out text and fill colours that reach a minimum contrast against the palette's light
 * backgrounds. It builds the style sheet by putting palette values in place of @NAME@ tokens, and
 * it loads or draws the window icon and the coloured dots used as semáforo icons. `aplicar` ties
 * these together: the font family it resolves first feeds both the application font and the style
 * sheet, so it must come before the sheet is built.
 */
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/config.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tessivo::ui::tema {

namespace b = tessivo::branding;

// Returns the family to use. A folder name that is empty or does not exist skips straight to the
// installed candidates. Within the folder, .ttf files come before .otf files, each sorted by name,
// so the first file that registers and reports a family names it.
QString cargar_fuentes(const QString& carpeta) {
    QString familia;
    const QDir dir(carpeta);
    if (!carpeta.isEmpty() && dir.exists()) {
        // All files are registered, so that bold and semibold weights of the
        // chosen family are available too; only the first one names it.
        for (const char* patron : {"*.ttf", "*.otf"}) {
            const QStringList archivos = dir.entryList({QString::fromLatin1(patron)}, QDir::Files, QDir::Name);
            for (const QString& archivo : archivos) {
                const int id = QFontDatabase::addApplicationFont(dir.filePath(archivo));
                // A negative id means the file could not be registered. After the family is known,
                // the loop goes on only to register the remaining files.
                if (id < 0 || !familia.isEmpty()) continue;
                const QStringList familias = QFontDatabase::applicationFontFamilies(id);
                // A registered file that reports no family leaves the choice to the next file.
                if (!familias.isEmpty()) familia = familias.first();
            }
        }
    }
    if (!familia.isEmpty()) return familia;

    // Candidates are tried in a fixed order: primary brand font, brand fallback, then Arial. Each
    // must match an installed family name exactly.
    const QStringList instaladas = QFontDatabase::families();
    for (const char* candidata : {b::FUENTE_PRIMARIA, b::FUENTE_FALLBACK, "Arial"}) {
        if (instaladas.contains(QString::fromLatin1(candidata))) return QString::fromLatin1(candidata);
    }
    // No candidate is installed, so a generic name is returned and the font system picks a
    // sans-serif face.
    return QStringLiteral("Sans Serif");
}

// The bundled fonts live in the "fuentes" folder under the resources directory.
QString cargar_fuentes() { return cargar_fuentes(QDir(resources_dir()).filePath(QStringLiteral("fuentes"))); }

// Contrast ratio as WCAG defines it, from relative luminance. The result does not depend on
// argument order and runs from 1 (same colour) to 21; white against black gives (1 + 0.05) / (0 +
// 0.05) = 21.
double contraste(const QColor& a, const QColor& b) {
    const auto luminancia = [](const QColor& c) {
        // Turns an sRGB channel in 0..1 into linear light. Small values scale linearly; the rest
        // follow the 2.4 power curve.
        const auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
    };
    const double la = luminancia(a);
    const double lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The light backgrounds that text is checked against: surface, window background, and the header,
// alternate-row and selection fills that the style sheet also uses for tables.
QStringList fondos_claros() {
    return {QString::fromLatin1(b::SUPERFICIE), QString::fromLatin1(b::FONDO), QStringLiteral("#F4F5F7"),
            QStringLiteral("#FAFBFC"), QStringLiteral("#E6F6F6")};
}

namespace {
// Minimum contrast ratio that WCAG AA asks of normal-size text.
constexpr double AA = 4.5;

// `tono` with its lightness lowered step by step until `basta` holds.
template <class F>
QColor oscurecer_hasta(const QColor& tono, F basta) {
    // Hue and saturation stay fixed; only lightness changes, so the result is a darker shade of
    // the same colour.
    float h = 0;
    float s = 0;
    float l = 0;
    tono.getHslF(&h, &s, &l);
    QColor c = tono;
    // Each step lowers lightness by 0.01. A tone at lightness 0.5 takes at most 50 steps. If the
    // test never passes, the loop stops at black and returns it anyway. A tone that already passes
    // comes back unchanged, converted to RGB.
    while (!basta(c) && l > 0) {
        l = std::max(0.0f, l - 0.01f);
        c = QColor::fromHslF(h, s, l);
    }
    return c.toRgb();
}
}  // namespace

// Darkens `tono` until it reaches 4.5:1 against every one of the light backgrounds, so one colour
// serves as text on all of them.
QColor color_texto(const QColor& tono) {
    const QStringList fondos = fondos_claros();
    return oscurecer_hasta(tono, [&](const QColor& c) {
        return std::all_of(fondos.begin(), fondos.end(),
                           [&](const QString& f) { return contraste(c, QColor(f)) >= AA; });
    });
}

// Same as `color_texto`, for a palette colour given as a string QColor can parse.
QColor texto_de(const char* tono) { return color_texto(QColor(QString::fromLatin1(tono))); }

// Picks white or the palette's text colour, whichever contrasts more with `fondo`. On a tie, white
// wins.
QColor texto_sobre(const QColor& fondo) {
    const QColor blanco(Qt::white);
    const QColor texto(QString::fromLatin1(b::TEXTO));
    return contraste(blanco, fondo) >= contraste(texto, fondo) ? blanco : texto;
}

// Fill colour for a surface that carries text. If the better of white or dark text already reaches
// 4.5:1, the tone is kept. Otherwise it is darkened until white text reaches 4.5:1, which matches
// the white text the sheet puts on such fills.
QColor relleno_con_texto(const QColor& tono) {
    if (contraste(texto_sobre(tono), tono) >= AA) return tono;
    return oscurecer_hasta(tono, [](const QColor& c) { return contraste(QColor(Qt::white), c) >= AA; });
}

// Returns the full sheet with every listed token replaced. The derived colours are computed on
// each call through the darkening loops above.
QString hoja_de_estilos(const QString& familia) {
    // Tokens @NAME@ stand for palette values; white at a given opacity is
    // written rgba(255, 255, 255, alpha) with alpha out of 255.
    QString hoja = QStringLiteral(R"QSS(
* { font-family: "@FAMILIA@", "@FALLBACK@", Arial, sans-serif; }
QWidget { background: @FONDO@; color: @TEXTO@; font-size: 13px; }
QMainWindow, QDialog { background: @FONDO@; }
QLabel, QCheckBox, QRadioButton, QGroupBox { background: transparent; }

#BarraLateral { background: @VINO@; border: none; }
#BarraLateral QPushButton {
    background: transparent; color: rgba(255, 255, 255, 209);
    border: none; border-left: 3px solid transparent; border-radius: 0px;
    padding: 11px 16px; text-align: left; font-size: 13.5px;
}
#BarraLateral QPushButton:hover { background: rgba(255, 255, 255, 26); color: white; }
#BarraLateral QPushButton:focus { border-left: 3px solid rgba(255, 255, 255, 209); color: white; }
#BarraLateral QPushButton:checked {
    background: rgba(255, 255, 255, 41); border-left: 3px solid @AMBAR@;
    color: white; font-weight: 600;
}
#TituloLateral {
    color: white; font-size: 15px; font-weight: 700;
    padding: 18px 16px 4px 16px; background: transparent;
}
#SubtituloLateral { color: rgba(255, 255, 255, 170); font-size: 11px; padding: 0px 16px 16px 16px; }
#VersionLateral { color: rgba(255, 255, 255, 170); font-size: 10.5px; padding: 4px 16px 0px 16px; }

#Portada { background: @VINO@; border: none; border-radius: 12px; }
#TituloPortada { color: white; font-size: 25px; font-weight: 700; }
#LemaPortada { color: rgba(255, 255, 255, 224); font-size: 13.5px; }
#PiePortada { color: rgba(255, 255, 255, 170); font-size: 11.5px; }
#ChipLogoOrlesa { background: white; border: none; border-radius: 9px; }

#TarjetaAccion {
    background: @SUPERFICIE@; border: 1px solid @BORDE@;
    border-left: 3px solid @TURQUESA@; border-radius: 9px;
}
#TarjetaAccion:hover {
    background: #FAFDFD; border: 1px solid @TURQUESA@; border-left: 3px solid @CORAL@;
}
#TituloAccion { font-size: 14px; font-weight: 600; color: @VINO@; }
#DetalleAccion { font-size: 12.5px; color: @TEXTO_SUAVE@; }

#SelloQuorvex { background: transparent; border: none; border-top: 1px solid rgba(255, 255, 255, 36); }
#TarjetaLogo { background: white; border: 1px solid rgba(255, 255, 255, 71); border-radius: 7px; }
#TarjetaLogo[resaltado="true"] { border: 1px solid @AMBAR@; }
#LeyendaCredito { color: rgba(255, 255, 255, 170); font-size: 10px; letter-spacing: 0.4px; }
#EnlaceCredito { color: rgba(255, 255, 255, 184); font-size: 10.5px; }

#TituloVista { font-size: 21px; font-weight: 700; color: @VINO@; }
#SubtituloVista { font-size: 12.5px; color: @TEXTO_SUAVE@; }
#Tarjeta { background: @SUPERFICIE@; border: 1px solid @BORDE@; border-radius: 10px; }
#TituloTarjeta { font-size: 14px; font-weight: 600; color: @VINO@; }

QPushButton {
    background: @SUPERFICIE@; border: 1px solid @BORDE@; border-radius: 7px;
    padding: 7px 15px; color: @TEXTO@;
}
QPushButton:hover { border: 1px solid @TURQUESA@; }
QPushButton:focus { border: 2px solid @TURQUESA_TEXTO@; padding: 6px 14px; }
QPushButton:pressed { background: #EDEFF2; }
QPushButton:disabled { color: @GRIS@; background: #F0F1F3; border: 1px solid #E4E6E9; }
QPushButton#Primario { background: @VINO@; border: 1px solid @VINO@; color: white; font-weight: 600; }
QPushButton#Primario:hover { background: #8C2C5E; border: 1px solid #8C2C5E; }
QPushButton#Primario:focus { border: 2px solid @AMBAR@; }
QPushButton#Primario:disabled { background: #C9B2BE; border: 1px solid #C9B2BE; color: white; }
QPushButton#Peligro { background: @CORAL_RELLENO@; border: 1px solid @CORAL_RELLENO@; color: white; font-weight: 600; }
QPushButton#Peligro:hover { background: @CORAL_TEXTO@; }
QPushButton#Peligro:focus { border: 2px solid @TEXTO@; }
QPushButton#Peligro:disabled { background: #EDB1BA; border: 1px solid #EDB1BA; color: white; }
QPushButton#Plano {
    background: transparent; border: none; color: @TURQUESA_TEXTO@;
    padding: 5px 8px; text-align: left;
}
QPushButton#Plano:hover { color: @VINO@; text-decoration: underline; }
QPushButton#Plano:focus { color: @VINO@; text-decoration: underline; border: none; padding: 5px 8px; }

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
    background: @SUPERFICIE@; border: 1px solid @BORDE@; border-radius: 7px;
    padding: 6px 9px; selection-background-color: @TURQUESA@; selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus,
QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus { border: 1px solid @TURQUESA_TEXTO@; }
QLineEdit:disabled, QComboBox:disabled { background: #F0F1F3; color: @GRIS@; }
QComboBox:hover { border: 1px solid @TURQUESA@; }
QComboBox { padding-right: 26px; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 24px;
    border: none; border-left: 1px solid #EDEFF1;
}
QComboBox::down-arrow { image: url("@TEMA@/flecha.png"); width: 12px; height: 12px; }
QComboBox::down-arrow:disabled { image: url("@TEMA@/flecha-inactiva.png"); }
QComboBox QAbstractItemView {
    background: @SUPERFICIE@; border: 1px solid @BORDE@;
    selection-background-color: @TURQUESA@; selection-color: white; outline: 0px;
}

QTableView, QTreeView, QListView {
    background: @SUPERFICIE@; border: 1px solid @BORDE@; border-radius: 8px;
    gridline-color: #EEF0F2; selection-background-color: #E6F6F6; selection-color: @TEXTO@;
    alternate-background-color: #FAFBFC;
}
QHeaderView::section {
    background: #F4F5F7; color: @TEXTO_SUAVE@; border: none;
    border-bottom: 1px solid @BORDE@; border-right: 1px solid #EDEFF1;
    padding: 7px 8px; font-weight: 600; font-size: 12px;
}
QTableView::item { padding: 4px 6px; }
QTableView:focus, QTreeView:focus, QListView:focus { border: 1px solid @TURQUESA_TEXTO@; }
QTableView::item:selected { background: #E6F6F6; color: @TEXTO@; }

QTabWidget::pane {
    border: 1px solid @BORDE@; border-radius: 8px; background: @SUPERFICIE@; top: -1px;
}
QTabBar::tab {
    background: transparent; color: @TEXTO_SUAVE@; padding: 8px 16px;
    border: none; border-bottom: 2px solid transparent; margin-right: 4px;
}
QTabBar::tab:selected { color: @VINO@; border-bottom: 2px solid @CORAL@; font-weight: 600; }
QTabBar::tab:hover { color: @VINO@; }
QTabBar::tab:focus { color: @VINO@; text-decoration: underline; }

QProgressBar {
    background: #E9EBEE; border: none; border-radius: 6px;
    min-height: 12px; max-height: 12px; text-align: center; font-size: 10px; color: @TEXTO@;
}
QProgressBar::chunk { background: @TURQUESA@; border-radius: 6px; }

QGroupBox {
    border: 1px solid @BORDE@; border-radius: 9px; margin-top: 14px; padding-top: 10px;
    background: @SUPERFICIE@; font-weight: 600;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 12px;
    padding: 0px 5px; color: @VINO@;
}

QCheckBox, QRadioButton { spacing: 7px; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QCheckBox::indicator:unchecked { border: 1px solid @BORDE@; background: @SUPERFICIE@; border-radius: 4px; }
QCheckBox::indicator:checked {
    border: 1px solid @VINO@; background: @VINO@; border-radius: 4px; image: url("@TEMA@/palomita.png");
}
QCheckBox::indicator:unchecked:hover { border: 1px solid @TURQUESA@; }
QCheckBox::indicator:checked:hover { border: 1px solid #8C2C5E; background: #8C2C5E; }
QCheckBox::indicator:focus, QRadioButton::indicator:focus { border: 2px solid @TURQUESA_TEXTO@; }
QCheckBox::indicator:unchecked:disabled { background: #F0F1F3; border: 1px solid #E4E6E9; }
QCheckBox::indicator:checked:disabled { background: #C9B2BE; border: 1px solid #C9B2BE; }
QCheckBox:disabled, QRadioButton:disabled { color: @GRIS@; }
QRadioButton::indicator:unchecked { border: 1px solid @BORDE@; background: @SUPERFICIE@; border-radius: 8px; }
QRadioButton::indicator:checked { border: 4px solid @VINO@; background: @SUPERFICIE@; border-radius: 8px; width: 8px; height: 8px; }
QRadioButton::indicator:unchecked:hover { border: 1px solid @TURQUESA@; }

QScrollBar:vertical { width: 11px; margin: 2px; background: transparent; border: none; }
QScrollBar:horizontal { height: 11px; margin: 2px; background: transparent; border: none; }
QScrollBar::handle { background: #CBD0D6; border-radius: 5px; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::handle:vertical:hover { background: @TURQUESA@; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QToolTip {
    background: @TEXTO@; color: white; border: none; padding: 6px 9px; border-radius: 6px;
}
QStatusBar { background: @SUPERFICIE@; border-top: 1px solid @BORDE@; color: @TEXTO_SUAVE@; }
QSplitter::handle { background: transparent; }
QMenu {
    background: @SUPERFICIE@; border: 1px solid @BORDE@; border-radius: 8px; padding: 4px;
}
QMenu::item { padding: 6px 22px 6px 14px; border-radius: 5px; }
QMenu::item:selected { background: #E6F6F6; color: @VINO@; }

#Pildora { border-radius: 9px; padding: 2px 9px; font-size: 11px; font-weight: 600; }
#Aviso { background: #FFF8E1; border: 1px solid @AMBAR@; border-radius: 8px; padding: 9px 12px; color: #6B5200; }
#Error { background: #FDECEE; border: 1px solid @CORAL@; border-radius: 8px; padding: 9px 12px; color: #8A1F2E; }
#Exito { background: #E8F6EE; border: 1px solid @VERDE@; border-radius: 8px; padding: 9px 12px; color: #145C36; }
#Info { background: #E6F6F6; border: 1px solid @TURQUESA@; border-radius: 8px; padding: 9px 12px; color: #0A5B5D; }
)QSS");

    // Each token is enclosed in @ on both sides, so none is a substring of another (@TEXTO@ does
    // not occur inside @TEXTO_SUAVE@). The order of replacement therefore does not matter.
    const std::pair<const char*, QString> valores[] = {
        {"@FAMILIA@", familia},
        {"@FALLBACK@", QString::fromLatin1(b::FUENTE_FALLBACK)},
        {"@CORAL@", QString::fromLatin1(b::CORAL)},
        {"@VINO@", QString::fromLatin1(b::VINO)},
        {"@AMBAR@", QString::fromLatin1(b::AMBAR)},
        {"@TURQUESA@", QString::fromLatin1(b::TURQUESA)},
        {"@FONDO@", QString::fromLatin1(b::FONDO)},
        {"@SUPERFICIE@", QString::fromLatin1(b::SUPERFICIE)},
        {"@BORDE@", QString::fromLatin1(b::BORDE)},
        {"@TEXTO_SUAVE@", QString::fromLatin1(b::TEXTO_SUAVE)},
        {"@TEXTO@", QString::fromLatin1(b::TEXTO)},
        {"@VERDE@", QString::fromLatin1(b::VERDE)},
        {"@GRIS@", QString::fromLatin1(b::GRIS)},
        {"@TURQUESA_TEXTO@", color_texto(QColor(QString::fromLatin1(b::TURQUESA))).name()},
        {"@CORAL_TEXTO@", color_texto(QColor(QString::fromLatin1(b::CORAL))).name()},
        {"@CORAL_RELLENO@", relleno_con_texto(QColor(QString::fromLatin1(b::CORAL))).name()},
        // Drawn controls: forward slashes and quotes, so any folder name works.
        {"@TEMA@", QDir::fromNativeSeparators(QDir(resources_dir()).filePath(QStringLiteral("tema")))},
    };
    // `replace` changes every occurrence of a token. A token in the sheet that is not in this list
    // stays in the text literally.
    for (const auto& [token, valor] : valores) hoja.replace(QLatin1String(token), valor);
    return hoja;
}

// Returns the first icon file found, in the order .ico, .png, logo. The empty-folder check matters
// because QDir of an empty string is the working directory, whose files would otherwise be picked
// up.
QIcon icono_app(const QString& carpeta_iconos) {
    const QDir dir(carpeta_iconos);
    for (const char* nombre : {"icono.ico", "icono.png", "logo.png"}) {
        const QString ruta = dir.filePath(QString::fromLatin1(nombre));
        if (!carpeta_iconos.isEmpty() && QFileInfo(ruta).isFile()) return QIcon(ruta);
    }

    // No icon file was found, so one is drawn: a palette-coloured rounded square inset 2 px in a
    // 64×64 transparent canvas, with bold centred letters on top.
    QPixmap lienzo(64, 64);
    lienzo.fill(Qt::transparent);
    QPainter p(&lienzo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QString::fromLatin1(b::VINO)));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    QFont letra = p.font();
    letra.setBold(true);
    letra.setPointSize(30);
    p.setFont(letra);
    p.setPen(QColor(QString::fromLatin1(b::BLANCO)));
    p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("OR"));
    // The painter is ended before the pixmap is handed to QIcon, so the drawing is complete when
    // the icon is made.
    p.end();
    return QIcon(lienzo);
}

QIcon icono_app() { return icono_app(QDir(resources_dir()).filePath(QStringLiteral("iconos"))); }

// Sizes below 3 are raised to 3. The circle spans tamano − 2, so it keeps at least 1 px and leaves
// a 1 px margin for its outline. For tamano 16 the ellipse covers (1, 1, 14, 14).
QIcon punto_semaforo(Semaforo valor, int tamano) {
    tamano = std::max(tamano, 3);
    const QColor color(QString::fromLatin1(branding::COLOR_SEMAFORO(valor)));
    QPixmap lienzo(tamano, tamano);
    lienzo.fill(Qt::transparent);
    QPainter p(&lienzo);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is the same colour darkened by a factor of 1.15, so light colours still show an
    // edge on white.
    p.setPen(QPen(color.darker(115), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, tamano - 2, tamano - 2));
    p.end();
    return QIcon(lienzo);
}

// Sets the family as the application font as well as in the sheet, so text the sheet does not
// style still uses it. The sheet's own font list adds the brand fallback, Arial and sans-serif
// behind the family.
void aplicar(QApplication& app) {
    const QString familia = cargar_fuentes();
    QFont base = app.font();
    base.setFamily(familia);
    app.setFont(base);
    app.setStyleSheet(hoja_de_estilos(familia));
    app.setWindowIcon(icono_app());
}

}  // namespace tessivo::ui::tema
