/*
 * Builds, reads and applies template packages. Export takes each base64 image out of the bodies
 * with extraer_imagenes, names it by a hash of its bytes, and passes zip::escribir the JSON
 * manifest first, then one "assets/" entry per distinct image. Reading gathers the assets by their
 * last path component and rebuilds every body through one Restaurador, whose running total caps
 * the memory the restored bodies of the whole package take. aplicar then stores the templates in
 * one session, checks each as the editor does, and reports what fails as a warning instead of
 * refusing the template.
 */
#include "app/io/paquete_plantillas.h"

#include "app/config.h"
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/formatos/zip_lector.h"
#include "app/io/archivos.h"
#include "app/io/paquete_comun.h"
#include "app/io/zip_escritor.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <limits>
#include <set>
#include <vector>

namespace tessivo::paquete_plantillas {
namespace {

using paquete::json;
using paquete::utf8;

// Name of the manifest entry: exportar writes it as the archive's first entry, and CLASE hands it
// to the shared reader.
const char* const MANIFIESTO = "plantillas.json";

// Media type → extension, in lookup order.
const std::pair<const char*, const char*> EXTENSIONES[] = {
    {"image/png", ".png"}, {"image/jpeg", ".jpg"},    {"image/jpg", ".jpg"},
    {"image/gif", ".gif"}, {"image/svg+xml", ".svg"}, {"image/webp", ".webp"},
};

// Case-insensitive, and both "image/jpeg" and "image/jpg" give ".jpg"; any type not in the table,
// such as "image/bmp", gives ".bin".
QString extension_de(const QString& tipo) {
    const QString t = tipo.toLower();
    for (const auto& [m, e] : EXTENSIONES)
        if (t == QLatin1String(m)) return QString::fromLatin1(e);
    return QStringLiteral(".bin");
}

// Reverse lookup by suffix in table order, so "x.jpg" yields "image/jpeg", the first pair ending
// in ".jpg"; any other suffix, ".bin" included, yields "image/png".
QString tipo_de(const QString& nombre) {
    const QString n = nombre.toLower();
    for (const auto& [m, e] : EXTENSIONES)
        if (n.endsWith(QLatin1String(e))) return QString::fromLatin1(m);
    return QStringLiteral("image/png");
}

// Group 1 is the whole src value, which is the span that gets replaced, group 2 the media type and
// group 3 the payload. Only double-quoted src values match, and the static object compiles the
// pattern once.
const QRegularExpression& patron_datos() {
    static const QRegularExpression re(QStringLiteral("<img[^>]+src=\"(data:(image/[a-z+]+);base64,([^\"]+))\""),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Group 1 is "tvpl:name", the span that is swapped for a data URI; group 2 is the name looked up
// in the assets.
const QRegularExpression& patron_referencia() {
    static const QRegularExpression re(QStringLiteral("<img[^>]+src=\"(tvpl:([^\"]+))\""),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Manifest name, package kind and schema version, given to the shared paquete helpers for reading
// and for their error messages.
const paquete::Clase CLASE{MANIFIESTO, "plantillas", ESQUEMA_VERSION};

[[noreturn]] void forma_incorrecta(const QString& detalle) { paquete::forma_incorrecta<ErrorPaquete>(CLASE, detalle); }

// A missing or null key gives the default, so "nombre": null becomes "Sin nombre"; any other
// non-text value, such as "nombre": 5, refuses the whole package.
QString texto_de(const json& o, const char* clave, const QString& defecto) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (!it->is_string()) forma_incorrecta(QStringLiteral("\"%1\" no es un texto").arg(QLatin1String(clave)));
    return paquete::texto(it->get<std::string>());
}

}  // namespace

// The empty string gives absent, not an empty array. Length must be a multiple of 4, so "QUJD"
// passes and "QUJ" does not, and '=' may only close the text: "QQ=A" is refused in the loop.
std::optional<QByteArray> base64_estricto(const QString& datos) {
    if (datos.isEmpty() || datos.size() % 4 != 0) return std::nullopt;
    qsizetype relleno = 0;
    for (qsizetype i = 0; i < datos.size(); ++i) {
        const QChar c = datos.at(i);
        const bool alfabeto =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('/');
        if (c == QLatin1Char('=')) {
            ++relleno;
            continue;
        }
        // A data character after padding, or outside the alphabet.
        if (!alfabeto || relleno > 0) return std::nullopt;
    }
    // For example "Q===" has the right length but three padding characters. Whatever passes here
    // is still decoded with AbortOnBase64DecodingErrors, and a failure there also gives absent.
    if (relleno > 2) return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(datos.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// The output copies the text between matches and swaps only the src value for "tvpl:" plus a name:
// the first 16 hex digits of the SHA-256 of the decoded bytes, followed by the extension of the
// media type. exportar passes one assets vector for all templates, so an image embedded several
// times, in one body or in many, is stored once.
QString extraer_imagenes(const QString& html, std::vector<std::pair<QString, QByteArray>>& assets) {
    QString salida;
    qsizetype desde = 0;
    auto it = patron_datos().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<QByteArray> bytes = base64_estricto(m.captured(3));
        // desde does not move, so the untouched match is copied out with the next stretch of text.
        if (!bytes) continue;  // stays embedded as it was
        const QString nombre =
            QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().left(16)) +
            extension_de(m.captured(2));
        bool visto = false;
        // Linear scan by name: a repeat keeps the first entry and its bytes.
        for (const auto& [n, b] : assets) visto = visto || n == nombre;
        if (!visto) assets.emplace_back(nombre, *bytes);
        salida += html.mid(desde, m.capturedStart(1) - desde);
        salida += QStringLiteral("tvpl:") + nombre;
        desde = m.capturedEnd(1);
    }
    // The text after the last match, or the whole body when nothing matched.
    salida += html.mid(desde);
    return salida;
}

namespace {

// Puts a package's images back into its bodies. Each image becomes its data
// URI once, shared by every reference to it, and what the bodies add up to
// is counted before any of them is built: a small package with one large
// image referred to many times is refused instead of taking gigabytes.
class Restaurador {
public:
    // The assets are held by reference and must outlive this object. m_maximo is in bytes,
    // compared against UTF-16 lengths.
    Restaurador(const std::map<QString, QByteArray>& assets, qint64 maximo) : m_assets(assets), m_maximo(maximo) {}

    // Absent when the bodies would pass the maximum.
    std::optional<QString> restaurar(const QString& html) {
        struct Trozo {
            qsizetype desde, hasta;  // the reference's span in html
            const QString* uri;
        };
        std::vector<Trozo> trozos;
        // Final length worked out in advance. For example, a 21-character "tvpl:" reference
        // replaced by a 1,000-character URI adds 979.
        qint64 largo = html.size();
        for (auto it = patron_referencia().globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString* u = uri(m.captured(2));
            // A name that has no asset stays in the body as "tvpl:" text.
            if (!u) continue;  // the reference stays as it is
            trozos.push_back({m.capturedStart(1), m.capturedEnd(1), u});
            largo += u->size() - m.capturedLength(1);
        }
        // m_total adds up every call on this object, two bytes per QChar, so the cap covers all
        // bodies of one package together. A body with no references still counts, and a refused
        // body's size stays in the total.
        m_total += largo * qint64(sizeof(QChar));
        if (m_total > m_maximo) return std::nullopt;
        // No references: the body comes back unchanged, without a copy.
        if (trozos.empty()) return html;
        QString salida;
        salida.reserve(qsizetype(largo));
        qsizetype desde = 0;
        for (const Trozo& t : trozos) {
            salida += QStringView(html).mid(desde, t.desde - desde);
            salida += *t.uri;
            desde = t.hasta;
        }
        salida += QStringView(html).mid(desde);
        return salida;
    }

private:
    // First request builds "data:" + type from the name's extension + ";base64," + encoded bytes;
    // later requests return the same stored string. std::map keeps element addresses stable as
    // entries are added, so the pointers held in Trozo stay valid.
    const QString* uri(const QString& nombre) {
        if (auto c = m_uris.find(nombre); c != m_uris.end()) return &c->second;
        auto a = m_assets.find(nombre);
        if (a == m_assets.end()) return nullptr;
        return &m_uris
                    .emplace(nombre, QStringLiteral("data:") + tipo_de(a->first) + QStringLiteral(";base64,") +
                                         QString::fromLatin1(a->second.toBase64()))
                    .first->second;
    }

    const std::map<QString, QByteArray>& m_assets;
    std::map<QString, QString> m_uris;
    qint64 m_maximo;
    qint64 m_total = 0;
};

}  // namespace

// A fresh Restaurador whose cap is the largest qint64, so this path has no size limit, unlike
// leer.
QString restaurar_imagenes(const QString& html, const std::map<QString, QByteArray>& assets) {
    return *Restaurador(assets, std::numeric_limits<qint64>::max()).restaurar(html);
}

// asegurar_extension makes sure the path ends in ".tvpl", and one shared assets vector stores each
// image once across all templates.
QString exportar(const std::vector<Plantilla>& plantillas, const QString& destino) {
    const QString ruta = asegurar_extension(destino, QString::fromLatin1(EXTENSION));
    std::vector<std::pair<QString, QByteArray>> assets;
    json lista = json::array();
    for (const Plantilla& p : plantillas) {
        json docs = json::array();
        for (TipoDoc t : p.docs_requeridos()) docs.push_back(utf8(texto(t)));
        json vars = json::array();
        for (const QString& v : p.variables_detectadas()) vars.push_back(utf8(v));
        json o;
        o["nombre"] = utf8(p.nombre);
        // A missing category is written as the empty string; aplicar turns an empty category back
        // into none.
        o["categoria"] = utf8(p.categoria.value_or(QString()));
        o["asunto"] = utf8(p.asunto);
        o["cuerpo_html"] = utf8(extraer_imagenes(p.cuerpo_html, assets));
        o["docs_requeridos"] = std::move(docs);
        o["variables_detectadas"] = std::move(vars);
        o["incluir_firma"] = p.incluir_firma;
        o["adjuntos_libres"] = p.adjuntos_libres;
        o["version"] = p.version;
        lista.push_back(std::move(o));
    }
    json manifiesto;
    manifiesto["esquema"] = ESQUEMA_VERSION;
    manifiesto["generado_por"] = std::string("Envio Tessivo ") + VERSION;
    manifiesto["generado_en"] = utf8(paquete::ahora_iso());
    manifiesto["plantillas"] = std::move(lista);

    std::vector<std::pair<QString, QByteArray>> entradas;
    // Indented by 2, with ensure_ascii off, so non-ASCII text stays UTF-8 in the manifest.
    entradas.emplace_back(QString::fromLatin1(MANIFIESTO), QByteArray::fromStdString(manifiesto.dump(2, ' ', false)));
    // Bytes are moved out of assets, which is not used again.
    for (auto& [n, b] : assets) entradas.emplace_back(QStringLiteral("assets/") + n, std::move(b));
    zip::escribir(ruta, entradas);
    return ruta;
}

std::vector<PlantillaImportada> leer(const QString& origen) {
    return paquete::leer<ErrorPaquete>(origen, CLASE, [&origen](zip::Lector& z, const json& manifiesto) {
        std::map<QString, QByteArray> assets;
        for (const QString& n : z.nombres()) {
            // Directories and entries outside "assets/" are skipped. The key is the last path
            // component, so "assets/a/x.png" becomes "x.png", and a later entry with the same last
            // component overwrites an earlier one.
            if (!n.startsWith(QLatin1String("assets/")) || n.endsWith(QLatin1Char('/'))) continue;
            const QString clave = zip::ultimo_componente(n);
            if (clave.isEmpty()) continue;
            assets[clave] = z.leer(n, zip::MAX_IMAGEN);
        }

        // One object for every template, so zip::MAX_TOTAL limits the sum of all restored bodies.
        Restaurador imagenes(assets, zip::MAX_TOTAL);
        std::vector<PlantillaImportada> r;
        // A missing or null list yields no templates and ends in the error at the bottom; anything
        // that is not a list is a form error.
        if (auto it = manifiesto.find("plantillas"); it != manifiesto.end() && !it->is_null()) {
            if (!it->is_array()) forma_incorrecta(QStringLiteral("\"plantillas\" no es una lista"));
            for (const json& o : *it) {
                if (!o.is_object()) forma_incorrecta(QStringLiteral("una plantilla no es un objeto"));
                PlantillaImportada p;
                p.nombre = texto_de(o, "nombre", QStringLiteral("Sin nombre"));
                p.categoria = texto_de(o, "categoria", {});
                p.asunto = texto_de(o, "asunto", {});
                const auto cuerpo = imagenes.restaurar(texto_de(o, "cuerpo_html", {}));
                if (!cuerpo)
                    throw ErrorPaquete(
                        QStringLiteral("El paquete %1 no se puede importar: sus plantillas ocupan más "
                                       "de %2 MB con las imágenes puestas.")
                            .arg(QFileInfo(origen).fileName(), QString::number(zip::MAX_TOTAL / zip::MB)));
                p.cuerpo_html = *cuerpo;
                if (auto d = o.find("docs_requeridos"); d != o.end() && !d->is_null()) {
                    if (!d->is_array()) forma_incorrecta(QStringLiteral("\"docs_requeridos\" no es una lista"));
                    for (const json& t : *d) {
                        // Non-text entries and unknown document types are dropped silently rather
                        // than refusing the package.
                        if (!t.is_string()) continue;
                        if (auto tipo = tipo_doc_desde_texto(paquete::texto(t.get<std::string>())))
                            p.docs_requeridos.push_back(*tipo);
                    }
                }
                p.incluir_firma = paquete::booleano(o, "incluir_firma", true);
                p.adjuntos_libres = paquete::booleano(o, "adjuntos_libres", false);
                // Read as a double and truncated, so 2.9 becomes 2; a non-number keeps the default
                // 1.
                if (auto v = o.find("version"); v != o.end() && v->is_number()) p.version = int(v->get<double>());
                r.push_back(std::move(p));
            }
        }
        // Raised both for an absent list and for an empty one.
        if (r.empty()) throw ErrorPaquete(QStringLiteral("El paquete no contiene ninguna plantilla."));
        return r;
    });
}

namespace {

// Sets the variables the template uses and returns why it does not validate
// (empty when it does): imported bodies are checked as the editor checks them.
QString revisar(const TemplateService& servicio, Plantilla& p) {
    QString problema;
    // Tracks only whether subject and body parse; a failure in preparar_para_guardar does not stop
    // the preview further down.
    bool compila = true;
    std::set<QString> usadas;
    const std::pair<const char*, const QString*> partes[] = {{"asunto", &p.asunto}, {"cuerpo", &p.cuerpo_html}};
    for (const auto& [parte, fuente] : partes) {
        try {
            const std::set<QString> v = servicio.variables_usadas({*fuente});
            usadas.insert(v.begin(), v.end());
        } catch (const ErrorPlantilla& e) {
            compila = false;
            // Only the first parse error is reported, labelled "asunto" or "cuerpo".
            if (problema.isEmpty())
                problema = QStringLiteral("su %1 no es válido: %2").arg(QLatin1String(parte), e.mensaje());
        }
    }
    if (problema.isEmpty()) {
        try {
            servicio.preparar_para_guardar(p);
        } catch (const ErrorPlantilla& e) {
            problema = QStringLiteral("no es válida: ") + e.mensaje();
        }
    }
    // Set even when one part fails, keeping the variables of the part that did parse.
    p.fijar_variables_detectadas(QStringList(usadas.begin(), usadas.end()));
    // Rendered once with the sample values and a mail's budget, so a template
    // that would fail (or hit the limits) on every send or preview is
    // reported now.
    if (compila) {
        try {
            // Also runs after a preparar_para_guardar failure, and the two messages are joined
            // with "además". Any ErrorTessivo is caught here, not only ErrorPlantilla.
            servicio.vista_previa_ejemplo(p, motor::Presupuesto{});
        } catch (const ErrorTessivo& e) {
            const QString fallo = QStringLiteral("no se puede generar un correo con ella: ") + e.mensaje();
            problema = problema.isEmpty() ? fallo : problema + QStringLiteral("; además, ") + fallo;
        }
    }
    return problema;
}

}  // namespace

ResultadoAplicar aplicar(const std::vector<PlantillaImportada>& importadas,
                         const std::map<QString, QString>& decisiones) {
    // One service checks every template.
    const TemplateService servicio;
    return session_scope([&](Sesion& s) {
        PlantillaRepo repo(s);
        ResultadoAplicar r;
        // Next number to try per name: many copies of one name cost one
        // lookup each, not a search from "(2)" every time.
        std::map<QString, int> siguiente;
        // The template is stored even when revisar finds a problem; the problem becomes a line in
        // avisos.
        auto guardar = [&](Plantilla& p) {
            const QString problema = revisar(servicio, p);
            repo.guardar(p);
            if (!problema.isEmpty())
                r.avisos << QStringLiteral("La plantilla «%1» se importó, pero %2").arg(p.nombre, problema);
        };
        for (const PlantillaImportada& imp : importadas) {
            auto d = decisiones.find(imp.nombre);
            const QString decision = d == decisiones.end() ? QStringLiteral("duplicar") : d->second;
            if (decision == QLatin1String("cancelar")) continue;
            // Exact-name lookup.
            std::optional<Plantilla> existente = repo.por_nombre(imp.nombre);
            auto copiar = [&](Plantilla& p) {
                // The name is left as the caller set it, and an empty category becomes none.
                p.categoria = imp.categoria.isEmpty() ? std::nullopt : std::optional<QString>(imp.categoria);
                p.asunto = imp.asunto;
                p.cuerpo_html = imp.cuerpo_html;
                p.fijar_docs_requeridos(imp.docs_requeridos);
                p.incluir_firma = imp.incluir_firma;
                p.adjuntos_libres = imp.adjuntos_libres;
            };
            // Replacing overwrites the stored record in place. "reemplazar" for a name with no
            // match falls through and creates it under the plain name.
            if (existente && decision == QLatin1String("reemplazar")) {
                copiar(*existente);
                guardar(*existente);
                ++r.reemplazadas;
                continue;
            }
            Plantilla nueva;
            // On a clash, siguiente[name], zero when first met, is passed so the repository can
            // continue numbering from where it stopped for that name.
            nueva.nombre = existente ? repo.nombre_numerado_libre(imp.nombre, siguiente[imp.nombre]) : imp.nombre;
            copiar(nueva);
            guardar(nueva);
            ++r.creadas;
        }
        return r;
    });
}

}  // namespace tessivo::paquete_plantillas
