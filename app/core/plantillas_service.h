#pragma once
// The e-mail templates as the rest of the program sees them: the standard
// variables shown in the editor, the values of one recipient, rendering of
// subject and body, and the check that refuses unknown variables on saving.
#include "app/data/modelos.h"
#include "app/documento.h"
#include "app/domain.h"
#include "app/error.h"
#include "app/motor/motor.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tessivo {

struct Variable {
    QString nombre;
    QString descripcion;
    QString ejemplo;
};

// The standard variables, in the order the editor lists them: the
// recipient's and the period's, then the dates, verdicts and folios the
// kinds feed (their descriptors' rows, in the kinds' order), then the sender.
extern const std::vector<Variable> VARIABLES_ESTANDAR;
// Their names.
extern const std::set<QString> NOMBRES_ESTANDAR;

// Name -> value for one rendering. Every standard value is a text.
using ContextoPlantilla = std::map<QString, QString>;
using DocumentosContexto = std::map<TipoDoc, std::optional<DocumentoParseado>>;

class ErrorPlantilla : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

class TemplateService {
public:
    // Without an engine, all services share one.
    TemplateService();
    explicit TemplateService(std::shared_ptr<motor::Motor> motor);

    // Names read from the context by the non-empty sources. A syntax error
    // raises ErrorPlantilla("Error de sintaxis en la linea N: ..."); the first
    // faulty source stops the search.
    std::set<QString> variables_usadas(const QStringList& fuentes) const;

    // Names used that are neither standard nor in `campos_extra`, in
    // code-point order. Empty: the template is valid.
    QStringList validar(const QString& asunto, const QString& cuerpo,
                        const std::optional<std::set<QString>>& campos_extra = std::nullopt) const;

    ContextoPlantilla construir_contexto(const QString& rfc, const QString& razon_social, const QString& contacto = {},
                                         const std::optional<QDate>& periodo = std::nullopt,
                                         const DocumentosContexto& documentos = {},
                                         const std::optional<std::map<QString, QString>>& campos_extra = std::nullopt,
                                         const QString& remitente = {}) const;

    // A syntax error becomes ErrorPlantilla; other engine errors
    // (motor::ErrorIndefinido, motor::ErrorSeguridad, ...) pass unchanged.
    // Plain text unless `opciones` asks for HTML escaping.
    QString renderizar(const std::optional<QString>& fuente, const ContextoPlantilla& contexto,
                       const motor::Opciones& opciones = {}) const;

    // (subject folded to one line, body as rendered). The values go into the
    // HTML body escaped (a client's name cannot add markup to the mail) and
    // into the subject as they are.
    // `vacias`, when given, receives the variables printed as empty text.
    std::pair<QString, QString> renderizar_plantilla(const Plantilla& plantilla, const ContextoPlantilla& contexto,
                                                     const motor::Presupuesto& presupuesto = {},
                                                     std::set<QString>* vacias = nullptr) const;

    // Refuses unknown variables with ErrorPlantilla; otherwise returns the
    // template with `variables_detectadas` set to every name it uses.
    Plantilla preparar_para_guardar(Plantilla plantilla,
                                    const std::optional<std::set<QString>>& campos_extra = std::nullopt) const;

    // Subject and body with the sample value of each variable, rendered as
    // a mail is but within the small budget of a preview
    // (motor::Presupuesto::vista_previa), so the screen showing it never
    // waits long whatever the template does.
    std::pair<QString, QString> vista_previa_ejemplo(
        const Plantilla& plantilla, const motor::Presupuesto& presupuesto = motor::Presupuesto::vista_previa()) const;

    const std::shared_ptr<motor::Motor>& motor() const { return m_motor; }

private:
    motor::PlantillaCompilada compilar(const QString& fuente) const;
    std::shared_ptr<motor::Motor> m_motor;
};

// Every run of white space becomes one blank; ends trimmed.
QString una_linea(const QString& texto);

}  // namespace tessivo
