#pragma once
// The developer's credit: the seal at the foot of the sidebar and the about
// dialog show these. The website and the descriptor words are build settings
// (TESSIVO_DEVELOPER_URL, TESSIVO_DEVELOPER_DESCRIPTOR).
#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo::creditos {

extern const char* const DESARROLLADOR;  // "Quorvex LLC"
extern const char* const MARCA_CORTA;    // "Quorvex": the big word of the typographic logo
extern const char* const DESCRIPTOR;     // the smaller words after it
extern const char* const SITIO_WEB;      // HTTPS address

// "Desarrollado por Quorvex LLC".
QString leyenda();
// The website without its scheme and trailing slash ("quorvex.mx").
QString sitio_sin_esquema();

// Candidate logo files in resources/iconos, in the order they are tried.
const QStringList& archivos_logo();
// The first of archivos_logo() that exists in `carpeta_iconos` (by default
// the program's resources/iconos), or absent.
std::optional<QString> ruta_logo();
std::optional<QString> ruta_logo(const QString& carpeta_iconos);

}  // namespace tessivo::creditos
