#pragma once
// Template packages (".tvpl"): templates travel between users as one ZIP with
// a JSON manifest; images embedded in the bodies as base64 are stored once
// each under "assets/" and put back on reading.
#include "app/data/modelos.h"
#include "app/domain.h"
#include "app/error.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

// The file is not a valid template package; the message is shown as it stands.
class ErrorPaquete : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

struct PlantillaImportada {
    QString nombre;
    QString categoria;
    QString asunto;
    QString cuerpo_html;  // images embedded again
    std::vector<TipoDoc> docs_requeridos;
    bool incluir_firma = true;
    bool adjuntos_libres = false;
    int version = 1;
};

namespace paquete_plantillas {

inline constexpr const char* EXTENSION = ".tvpl";
inline constexpr int ESQUEMA_VERSION = 1;

// Writes the package and returns its path (extension ".tvpl").
QString exportar(const std::vector<Plantilla>& plantillas, const QString& destino);
// Reads without touching the database. Throws ErrorPaquete.
std::vector<PlantillaImportada> leer(const QString& origen);
struct ResultadoAplicar {
    int creadas = 0;
    int reemplazadas = 0;
    // One line per template stored although it does not validate (a syntax
    // error, a variable that does not exist), naming it and the error.
    QStringList avisos;
};

// Stores what was read in one unit of work. `decisiones` maps a name to
// "duplicar", "reemplazar" or "cancelar" (absent: "duplicar"). The detected
// variables are worked out again from subject and body.
ResultadoAplicar aplicar(const std::vector<PlantillaImportada>& importadas,
                         const std::map<QString, QString>& decisiones = {});

// Body helpers, exposed for the screens and tests.
// Takes the base64 images out of `html` into `assets` (name → bytes, first
// met first) and returns the body with "tvpl:" references.
QString extraer_imagenes(const QString& html, std::vector<std::pair<QString, QByteArray>>& assets);
// Puts the images of `assets` back into the references of `html`.
QString restaurar_imagenes(const QString& html, const std::map<QString, QByteArray>& assets);
// Strict standard base64: absent on any character outside the alphabet or bad padding.
std::optional<QByteArray> base64_estricto(const QString& datos);

}  // namespace paquete_plantillas
}  // namespace tessivo
