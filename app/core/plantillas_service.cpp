/*
 * Builds the list of standard template variables and its set of names once at startup, then wraps
 * a template engine to check, fill and render e-mail subjects and bodies. Every source goes
 * through compilar, which uses the shared or injected engine and turns its syntax errors into
 * ErrorPlantilla. variables_usadas gathers the names the compiled sources read. validar subtracts
 * the standard and extra names from them, and preparar_para_guardar refuses what is left before it
 * records the detected names. construir_contexto gives every standard name a value before
 * documents and extra fields overwrite them. renderizar_plantilla renders the subject unescaped
 * and folds it to one line, and renders the body with escaping.
 */
#include "app/core/plantillas_service.h"

#include "app/texto/texto.h"

#include <algorithm>

namespace tessivo {

namespace {

// Turns a descriptor row's UTF-8 C strings into a Variable. Callers pass only rows whose nombre is
// non-null.
Variable variable(const VariableDeTipo& v) {
    return {QString::fromUtf8(v.nombre), QString::fromUtf8(v.descripcion), QString::fromUtf8(v.ejemplo)};
}

// The slots of a kind's variables, in the order the editor lists them.
constexpr VariableDeTipo DescriptorTipo::*const VARIABLES_DE_TIPO[] = {&DescriptorTipo::fecha, &DescriptorTipo::sentido,
                                                                       &DescriptorTipo::folio};

}  // namespace

const std::vector<Variable> VARIABLES_ESTANDAR = [] {
    std::vector<Variable> r{
        {QStringLiteral("rfc"), QStringLiteral("RFC del destinatario"), QStringLiteral("ORL0505057K2")},
        {QStringLiteral("razon_social"), QStringLiteral("Razón social o nombre"), QStringLiteral("ORLESA")},
        {QStringLiteral("contacto"), QStringLiteral("Nombre del contacto principal"), QStringLiteral("Elena Ruiz")},
        {QStringLiteral("mes"), QStringLiteral("Mes del periodo, en letra"), QStringLiteral("julio")},
        {QStringLiteral("anio"), QStringLiteral("Año del periodo"), QStringLiteral("2026")},
        {QStringLiteral("periodo"), QStringLiteral("Periodo completo"), QStringLiteral("julio 2026")},
        {QStringLiteral("fecha_hoy"), QStringLiteral("Fecha de envío, en letra"),
         QStringLiteral("27 de julio de 2026")},
    };
    // The slot loop is outer and the kind loop inner, so every kind's date variable comes first,
    // then every verdict, then every folio. A kind whose row has a null nombre adds nothing for
    // that slot.
    for (auto campo : VARIABLES_DE_TIPO)
        for (const DescriptorTipo& d : descriptores())
            if ((d.*campo).nombre) r.push_back(variable(d.*campo));
    // Appended after the kind rows so the sender is listed last.
    r.push_back({QStringLiteral("remitente"), QStringLiteral("Nombre visible de quien envía"),
                 QStringLiteral("Contabilidad Orlesa")});
    return r;
}();

// VARIABLES_ESTANDAR is defined earlier in this translation unit, so it is already initialised
// when this lambda runs. Duplicate names collapse into one entry.
const std::set<QString> NOMBRES_ESTANDAR = [] {
    std::set<QString> s;
    for (const auto& v : VARIABLES_ESTANDAR) s.insert(v.nombre);
    return s;
}();

namespace {

// A function-local static, so it is created once and thread-safely on the first call. Every
// service built without an engine shares it.
std::shared_ptr<motor::Motor> motor_compartido() {
    static const auto m = std::make_shared<motor::Motor>();
    return m;
}

// Code-point order (QString's own operator< compares UTF-16 units).
bool menor_por_codigo(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

// The set is ordered by QString's operator<. Re-sorting by code point only moves characters
// outside the BMP, which UTF-16 order places before U+E000–U+FFFF.
QStringList ordenados(const std::set<QString>& nombres) {
    QStringList l(nombres.begin(), nombres.end());
    std::sort(l.begin(), l.end(), menor_por_codigo);
    return l;
}

}  // namespace

// Leading blanks vanish because r is still empty when the first visible character arrives.
// Trailing blanks vanish because a blank is only emitted before a following visible character.
// Example: "  Hola\n\tmundo  " gives "Hola mundo".
QString una_linea(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    bool blanco = false;
    for (QChar c : texto) {
        if (c.isSpace()) {
            blanco = true;
            continue;
        }
        if (blanco && !r.isEmpty()) r += QLatin1Char(' ');
        blanco = false;
        r += c;
    }
    return r;
}

TemplateService::TemplateService() : m_motor(motor_compartido()) {}

// A null engine falls back to the shared one, so m_motor is never null.
TemplateService::TemplateService(std::shared_ptr<motor::Motor> motor)
    : m_motor(motor ? std::move(motor) : motor_compartido()) {}

// Only syntax errors are translated, using the engine's line and detail. Any other exception
// propagates.
motor::PlantillaCompilada TemplateService::compilar(const QString& fuente) const {
    try {
        return m_motor->compilada(fuente);
    } catch (const motor::ErrorSintaxis& e) {
        throw ErrorPlantilla(QStringLiteral("Error de sintaxis en la línea %1: %2").arg(e.linea()).arg(e.detalle()));
    }
}

std::set<QString> TemplateService::variables_usadas(const QStringList& fuentes) const {
    std::set<QString> r;
    for (const QString& f : fuentes) {
        // Empty sources are skipped without compiling, so an empty subject adds no names and
        // cannot fail.
        if (f.isEmpty()) continue;
        const auto& v = compilar(f).variables();
        r.insert(v.begin(), v.end());
    }
    return r;
}

// A syntax error in either source surfaces here as ErrorPlantilla, before any name is checked.
QStringList TemplateService::validar(const QString& asunto, const QString& cuerpo,
                                     const std::optional<std::set<QString>>& campos_extra) const {
    std::set<QString> desconocidas;
    for (const QString& n : variables_usadas({asunto, cuerpo})) {
        if (NOMBRES_ESTANDAR.count(n)) continue;
        if (campos_extra && campos_extra->count(n)) continue;
        desconocidas.insert(n);
    }
    return ordenados(desconocidas);
}

ContextoPlantilla TemplateService::construir_contexto(const QString& rfc, const QString& razon_social,
                                                      const QString& contacto, const std::optional<QDate>& periodo,
                                                      const DocumentosContexto& documentos,
                                                      const std::optional<std::map<QString, QString>>& campos_extra,
                                                      const QString& remitente) const {
    const QDate hoy = QDate::currentDate();
    // A missing or invalid period falls back to today, so mes, anio and periodo always get values.
    const QDate base = periodo && periodo->isValid() ? *periodo : hoy;
    ContextoPlantilla c;
    // The month name is lowercased, and periodo joins it to the year with one blank.
    const QString mes = MESES_NOMBRE.at(base.month()).toLower();
    const QString anio = QString::number(base.year());
    c[QStringLiteral("mes")] = mes;
    c[QStringLiteral("anio")] = anio;
    c[QStringLiteral("periodo")] = mes + QLatin1Char(' ') + anio;
    c[QStringLiteral("rfc")] = rfc;
    c[QStringLiteral("razon_social")] = razon_social;
    // An empty contact is replaced by the business name, so the greeting is not left blank.
    c[QStringLiteral("contacto")] = contacto.isEmpty() ? razon_social : contacto;
    c[QStringLiteral("fecha_hoy")] = fecha_en_letra(hoy);
    c[QStringLiteral("remitente")] = remitente;
    // Every kind variable is first set to empty text, so its name is present even when its
    // document is absent.
    for (const DescriptorTipo& d : descriptores())
        for (auto campo : VARIABLES_DE_TIPO)
            if ((d.*campo).nombre) c[QString::fromUtf8((d.*campo).nombre)] = QString();
    // Absent documents are skipped. Dates and folios overwrite the blank only when they are valid
    // or non-empty. A verdict is written whenever the kind has that slot.
    for (const auto& [tipo, doc] : documentos) {
        if (!doc) continue;
        const DescriptorTipo& d = descriptor(tipo);
        if (d.fecha.nombre && doc->fecha_emision && doc->fecha_emision->isValid())
            c[QString::fromUtf8(d.fecha.nombre)] = fecha_en_letra(*doc->fecha_emision);
        if (d.sentido.nombre) c[QString::fromUtf8(d.sentido.nombre)] = etiqueta(doc->sentido);
        if (d.folio.nombre && doc->folio && !doc->folio->isEmpty()) c[QString::fromUtf8(d.folio.nombre)] = *doc->folio;
    }
    // Applied last, so an extra field named like a standard variable overrides it.
    if (campos_extra)
        for (const auto& [k, v] : *campos_extra) c[k] = v;
    return c;
}

QString TemplateService::renderizar(const std::optional<QString>& fuente, const ContextoPlantilla& contexto,
                                    const motor::Opciones& opciones) const {
    // A missing or empty source yields empty text without touching the engine.
    if (!fuente || fuente->isEmpty()) return {};
    return motor::Motor::renderizar(compilar(*fuente), contexto, opciones);
}

std::pair<QString, QString> TemplateService::renderizar_plantilla(const Plantilla& plantilla,
                                                                  const ContextoPlantilla& contexto,
                                                                  const motor::Presupuesto& presupuesto,
                                                                  std::set<QString>* vacias) const {
    // Subject unescaped, body escaped. Both renderings report into the same vacias set.
    const QString asunto = renderizar(plantilla.asunto, contexto, {false, presupuesto, vacias});
    const QString cuerpo = renderizar(plantilla.cuerpo_html, contexto, {true, presupuesto, vacias});
    return {una_linea(asunto), cuerpo};
}

Plantilla TemplateService::preparar_para_guardar(Plantilla plantilla,
                                                 const std::optional<std::set<QString>>& campos_extra) const {
    // Compiles both sources once for the check, and again below to record the names.
    const QStringList desconocidas = validar(plantilla.asunto, plantilla.cuerpo_html, campos_extra);
    if (!desconocidas.isEmpty()) {
        QStringList escritas;
        for (const QString& n : desconocidas) escritas << QStringLiteral("{{ %1 }}").arg(n);
        throw ErrorPlantilla(QStringLiteral("La plantilla usa variables que no existen: ") +
                             escritas.join(QStringLiteral(", ")));
    }
    // Stored in code-point order, the same order validar reports.
    plantilla.fijar_variables_detectadas(ordenados(variables_usadas({plantilla.asunto, plantilla.cuerpo_html})));
    return plantilla;
}

std::pair<QString, QString> TemplateService::vista_previa_ejemplo(const Plantilla& plantilla,
                                                                  const motor::Presupuesto& presupuesto) const {
    ContextoPlantilla c;
    // Names that are not standard get a bracketed placeholder, so "cliente_x" previews as
    // "[cliente_x]". The standard samples follow.
    for (const QString& n : plantilla.variables_detectadas())
        if (!NOMBRES_ESTANDAR.count(n)) c[n] = QLatin1Char('[') + n + QLatin1Char(']');
    for (const auto& v : VARIABLES_ESTANDAR) c[v.nombre] = v.ejemplo;
    return renderizar_plantilla(plantilla, c, presupuesto);
}

}  // namespace tessivo
