#pragma once
// The look of the interface: fonts, the application-wide style sheet, the
// application icon and the traffic-light dots. Screens pick their look by
// object name ("Primario", "Peligro", "Plano", "Tarjeta", "Info", "Aviso",
// "Error", "Exito"); everything else comes from the sheet built here.
#include "app/domain.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

class QApplication;

namespace tessivo::ui::tema {

// Registers the font files of resources/fuentes and returns the family to use.
QString cargar_fuentes();
// Same, reading the font files from `carpeta`: every *.ttf, then every *.otf,
// in name order; the family is the first one reported by the first file that
// registers. Without one, the first installed of Montserrat, Segoe UI and
// Arial, else "Sans Serif".
QString cargar_fuentes(const QString& carpeta);

// Contrast ratio of two opaque colours as WCAG 2 defines it (1 to 21).
double contraste(const QColor& a, const QColor& b);
// The light surfaces text is written on: window, cards, table rows
// (plain, alternate, selected) and headers.
QStringList fondos_claros();
// The shade of `tono` to write text in on the light surfaces: the same hue,
// darkened until it reads at 4.5:1 on each of them. The bright palette
// colours stay for fills, bars and dots.
QColor color_texto(const QColor& tono);
// color_texto of a palette colour given as "#RRGGBB".
QColor texto_de(const char* tono);
// White or the body text colour, whichever reads better on `fondo`.
QColor texto_sobre(const QColor& fondo);
// A fill that carries text (a pill, a button): `tono` itself when white or
// the body text reads on it at 4.5:1, else darkened until white does.
QColor relleno_con_texto(const QColor& tono);

// The style sheet of the whole application for the given font family.
QString hoja_de_estilos(const QString& familia);

// icono.ico, icono.png or logo.png of resources/iconos, else a drawn
// wine-coloured square with the firm's monogram.
QIcon icono_app();
QIcon icono_app(const QString& carpeta_iconos);

// A round dot of the traffic light's colour, `tamano` pixels square.
QIcon punto_semaforo(Semaforo valor, int tamano = 12);

// Fonts, style sheet and window icon for the whole application; called once
// at start-up before any window exists.
void aplicar(QApplication& app);

}  // namespace tessivo::ui::tema
