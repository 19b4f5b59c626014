#include "app/io/paquete_plantillas.h"

#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/archivos.h"
#include "app/io/paquete_comun.h"
#include "app/formatos/zip_lector.h"
#include "app/io/zip_escritor.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace tessivo::paquete_plantillas {
namespace {

using paquete::json;
using paquete::utf8;

const char* const MANIFIESTO = "plantillas.json";

// Media type → extension, in lookup order.
const std::pair<const char*, const char*> EXTENSIONES[] = {
    {"image/png", ".png"},     {"image/jpeg", ".jpg"},    {"image/jpg", ".jpg"},
    {"image/gif", ".gif"},     {"image/svg+xml", ".svg"}, {"image/webp", ".webp"},
};

QString extension_de(const QString& tipo) {
    const QString t = tipo.toLower();
    for (const auto& [m, e] : EXTENSIONES)
        if (t == QLatin1String(m)) return QString::fromLatin1(e);
    return QStringLiteral(".bin");
}

QString tipo_de(const QString& nombre) {
    const QString n = nombre.toLower();
    for (const auto& [m, e] : EXTENSIONES)
        if (n.endsWith(QLatin1String(e))) return QString::fromLatin1(m);
    return QStringLiteral("image/png");
}

const QRegularExpression& patron_datos() {
    static const QRegularExpression re(
        QStringLiteral("<img[^>]+src=\"(data:(image/[a-z+]+);base64,([^\"]+))\""),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& patron_referencia() {
    static const QRegularExpression re(QStringLiteral("<img[^>]+src=\"(tvpl:([^\"]+))\""),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const paquete::Clase CLASE{MANIFIESTO, "plantillas", ESQUEMA_VERSION};

[[noreturn]] void forma_incorrecta(const QString& detalle) {
    paquete::forma_incorrecta<ErrorPaquete>(CLASE, detalle);
}

QString texto_de(const json& o, const char* clave, const QString& defecto) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (!it->is_string()) forma_incorrecta(QStringLiteral("\"%1\" no es un texto").arg(QLatin1String(clave)));
    return paquete::texto(it->get<std::string>());
}

} // namespace

std::optional<QByteArray> base64_estricto(const QString& datos) {
    if (datos.isEmpty() || datos.size() % 4 != 0) return std::nullopt;
    qsizetype relleno = 0;
    for (qsizetype i = 0; i < datos.size(); ++i) {
        const QChar c = datos.at(i);
        const bool alfabeto = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                              c == QLatin1Char('/');
        if (c == QLatin1Char('=')) {
            ++relleno;
            continue;
        }
        // A data character after padding, or outside the alphabet.
        if (!alfabeto || relleno > 0) return std::nullopt;
    }
    if (relleno > 2) return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(datos.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

QString extraer_imagenes(const QString& html, std::vector<std::pair<QString, QByteArray>>& assets) {
    QString salida;
    qsizetype desde = 0;
    auto it = patron_datos().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<QByteArray> bytes = base64_estricto(m.captured(3));
        if (!bytes) continue;  // stays embedded as it was
        const QString nombre =
            QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().left(16)) +
            extension_de(m.captured(2));
        bool visto = false;
        for (const auto& [n, b] : assets) visto = visto || n == nombre;
        if (!visto) assets.emplace_back(nombre, *bytes);
        salida += html.mid(desde, m.capturedStart(1) - desde);
        salida += QStringLiteral("tvpl:") + nombre;
        desde = m.capturedEnd(1);
    }
    salida += html.mid(desde);
    return salida;
}

QString restaurar_imagenes(const QString& html, const std::map<QString, QByteArray>& assets) {
    QString salida;
    qsizetype desde = 0;
    auto it = patron_referencia().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        auto a = assets.find(m.captured(2));
        if (a == assets.end()) continue;  // the reference stays as it is
        salida += html.mid(desde, m.capturedStart(1) - desde);
        salida += QStringLiteral("data:") + tipo_de(a->first) + QStringLiteral(";base64,") +
                  QString::fromLatin1(a->second.toBase64());
        desde = m.capturedEnd(1);
    }
    salida += html.mid(desde);
    return salida;
}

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
    entradas.emplace_back(QString::fromLatin1(MANIFIESTO), QByteArray::fromStdString(manifiesto.dump(2, ' ', false)));
    for (auto& [n, b] : assets) entradas.emplace_back(QStringLiteral("assets/") + n, std::move(b));
    zip::escribir(ruta, entradas);
    return ruta;
}

std::vector<PlantillaImportada> leer(const QString& origen) {
    return paquete::leer<ErrorPaquete>(origen, CLASE, [](zip::Lector& z, const json& manifiesto) {
        std::map<QString, QByteArray> assets;
        for (const QString& n : z.nombres()) {
            if (!n.startsWith(QLatin1String("assets/")) || n.endsWith(QLatin1Char('/'))) continue;
            const QString clave = zip::ultimo_componente(n);
            if (clave.isEmpty()) continue;
            assets[clave] = z.leer(n, zip::MAX_IMAGEN);
        }

        std::vector<PlantillaImportada> r;
        if (auto it = manifiesto.find("plantillas"); it != manifiesto.end() && !it->is_null()) {
            if (!it->is_array()) forma_incorrecta(QStringLiteral("\"plantillas\" no es una lista"));
            for (const json& o : *it) {
                if (!o.is_object()) forma_incorrecta(QStringLiteral("una plantilla no es un objeto"));
                PlantillaImportada p;
                p.nombre = texto_de(o, "nombre", QStringLiteral("Sin nombre"));
                p.categoria = texto_de(o, "categoria", {});
                p.asunto = texto_de(o, "asunto", {});
                p.cuerpo_html = restaurar_imagenes(texto_de(o, "cuerpo_html", {}), assets);
                if (auto d = o.find("docs_requeridos"); d != o.end() && !d->is_null()) {
                    if (!d->is_array()) forma_incorrecta(QStringLiteral("\"docs_requeridos\" no es una lista"));
                    for (const json& t : *d) {
                        if (!t.is_string()) continue;
                        if (auto tipo = tipo_doc_desde_texto(paquete::texto(t.get<std::string>())))
                            p.docs_requeridos.push_back(*tipo);
                    }
                }
                p.incluir_firma = paquete::booleano(o, "incluir_firma", true);
                p.adjuntos_libres = paquete::booleano(o, "adjuntos_libres", false);
                if (auto v = o.find("version"); v != o.end() && v->is_number()) p.version = int(v->get<double>());
                r.push_back(std::move(p));
            }
        }
        if (r.empty()) throw ErrorPaquete(QStringLiteral("El paquete no contiene ninguna plantilla."));
        return r;
    });
}

std::pair<int, int> aplicar(const std::vector<PlantillaImportada>& importadas,
                            const std::map<QString, QString>& decisiones) {
    return session_scope([&](Sesion& s) {
        PlantillaRepo repo(s);
        int creadas = 0, reemplazadas = 0;
        for (const PlantillaImportada& imp : importadas) {
            auto d = decisiones.find(imp.nombre);
            const QString decision = d == decisiones.end() ? QStringLiteral("duplicar") : d->second;
            if (decision == QLatin1String("cancelar")) continue;
            std::optional<Plantilla> existente = repo.por_nombre(imp.nombre);
            auto copiar = [&](Plantilla& p) {
                p.categoria = imp.categoria.isEmpty() ? std::nullopt : std::optional<QString>(imp.categoria);
                p.asunto = imp.asunto;
                p.cuerpo_html = imp.cuerpo_html;
                p.fijar_docs_requeridos(imp.docs_requeridos);
                p.incluir_firma = imp.incluir_firma;
                p.adjuntos_libres = imp.adjuntos_libres;
            };
            if (existente && decision == QLatin1String("reemplazar")) {
                copiar(*existente);
                repo.guardar(*existente);
                ++reemplazadas;
                continue;
            }
            Plantilla nueva;
            nueva.nombre = existente ? repo.nombre_disponible(imp.nombre) : imp.nombre;
            copiar(nueva);
            repo.guardar(nueva);
            ++creadas;
        }
        return std::make_pair(creadas, reemplazadas);
    });
}

} // namespace tessivo::paquete_plantillas
