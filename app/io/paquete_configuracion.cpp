#include "app/io/paquete_configuracion.h"

#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/settings.h"
#include "app/io/archivos.h"
#include "app/io/paquete_comun.h"
#include "app/formatos/zip_lector.h"
#include "app/io/zip_escritor.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace tessivo {
namespace {

using paquete::json;
using paquete::utf8;

const paquete::Clase CLASE{paquete_configuracion::NOMBRE_JSON, "configuracion",
                           paquete_configuracion::ESQUEMA_VERSION};

[[noreturn]] void forma_incorrecta(const QString& detalle) {
    paquete::forma_incorrecta<ErrorConfiguracion>(CLASE, detalle);
}

// The member as an object: absent or null give an empty one.
const json& objeto(const json& o, const char* clave) {
    static const json vacio = json::object();
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return vacio;
    if (!it->is_object()) forma_incorrecta(QStringLiteral("\"%1\" no es un objeto").arg(QLatin1String(clave)));
    return *it;
}

QString texto_de(const json& o, const char* clave, const QString& defecto = {}) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (!it->is_string()) forma_incorrecta(QStringLiteral("\"%1\" no es un texto").arg(QLatin1String(clave)));
    return paquete::texto(it->get<std::string>());
}

// Whole number: a fraction is cut, a text of digits is accepted.
int entero_de(const json& o, const char* clave, int defecto) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (it->is_number()) {
        const double v = it->get<double>();
        if (!std::isfinite(v) || std::fabs(v) > 2e9) forma_incorrecta(QStringLiteral("\"%1\" esta fuera de rango").arg(QLatin1String(clave)));
        return int(v);
    }
    if (it->is_string()) {
        bool ok = false;
        const int v = paquete::texto(it->get<std::string>()).trimmed().toInt(&ok);
        if (ok) return v;
    }
    forma_incorrecta(QStringLiteral("\"%1\" no es un numero").arg(QLatin1String(clave)));
}

double real_de(const json& o, const char* clave, double defecto) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = paquete::texto(it->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return v;
    }
    forma_incorrecta(QStringLiteral("\"%1\" no es un numero").arg(QLatin1String(clave)));
}

QString extension_de(const QString& nombre) {
    const qsizetype p = nombre.lastIndexOf(QLatin1Char('.'));
    return p >= 0 ? nombre.mid(p) : QString();
}

// The same check the signature service makes, done before anything is written.
void revisar_extension_firma(const QString& nombre) {
    const QString ext = extension_de(nombre);
    if (!firma::EXTENSIONES.contains(ext.toLower()))
        throw ErrorFirma(QStringLiteral("La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es %1.")
                             .arg(ext.isEmpty() ? QStringLiteral("sin extension") : ext));
}

} // namespace

QStringList ConfiguracionImportada::resumen() const {
    QStringList r;
    if (!smtp.host.isEmpty() || !smtp.remitente.isEmpty())
        r << QStringLiteral("Servidor de correo: %1:%2 (%3), remitente %4")
                 .arg(smtp.host, QString::number(smtp.puerto), smtp.seguridad,
                      smtp.remitente.isEmpty() ? QStringLiteral("sin definir") : smtp.remitente);
    if (!vigencia.empty())
        r << QStringLiteral("Reglas de vigencia de %1 tipo(s) de documento").arg(vigencia.size());
    r << QStringLiteral("Limites de envio: pausa de %1 s, tope de %2 por lote")
             .arg(texto_de_real(limites.pausa_segundos))
             .arg(limites.tope_por_lote);
    if (tiene_firma())
        r << QStringLiteral("Firma del correo: %1 (%2 KB)")
                 .arg(firma_nombre, QString::number(firma_datos->size() / 1024));  // the name may hold "%2"
    if (!aviso_titulo.isEmpty() || !aviso_texto.isEmpty()) r << QStringLiteral("Aviso de confidencialidad");
    return r;
}

namespace paquete_configuracion {

QString exportar(const QString& destino) {
    const QString ruta = asegurar_extension(destino, QString::fromLatin1(EXTENSION));
    const Ajustes a = SettingsService().cargar();
    const Firma f = FirmaService().cargar();
    const Aviso v = AvisoService().cargar();

    json smtp;
    smtp["host"] = utf8(a.smtp.host);
    smtp["puerto"] = a.smtp.puerto;
    smtp["seguridad"] = utf8(a.smtp.seguridad);
    smtp["usuario"] = utf8(a.smtp.usuario);
    smtp["remitente"] = utf8(a.smtp.remitente);
    smtp["nombre_visible"] = utf8(a.smtp.nombre_visible);
    smtp["responder_a"] = utf8(a.smtp.responder_a);
    smtp["tiempo_espera"] = a.smtp.tiempo_espera;

    json vigencia = json::object();
    for (TipoDoc t : TIPOS_ADJUNTABLES) {
        const ReglaVigencia r = a.regla(t);
        json o;
        o["dias_maximos"] = r.dias_maximos;
        o["bloquea"] = r.bloquea;
        o["umbral_ambar"] = r.umbral_ambar;
        vigencia[utf8(texto(t))] = std::move(o);
    }

    json limites;
    limites["pausa_segundos"] = a.limites.pausa_segundos;
    limites["tope_por_lote"] = a.limites.tope_por_lote;
    limites["reintentos"] = a.limites.reintentos;
    limites["espera_reintento"] = a.limites.espera_reintento;
    limites["aviso_tamano_mb"] = a.limites.aviso_tamano_mb;

    json aviso;
    aviso["activo"] = v.activo;
    aviso["titulo"] = utf8(v.titulo);
    aviso["texto"] = utf8(v.texto);

    // The image travels whenever its file exists, active or not.
    QString archivo;
    QByteArray imagen;
    if (f.ruta && QFileInfo(*f.ruta).isFile()) {
        QFile img(*f.ruta);
        if (!img.open(QIODevice::ReadOnly))
            throw ErrorExportacion(QStringLiteral("No se pudo leer la imagen de la firma %1: %2")
                                       .arg(QDir::toNativeSeparators(*f.ruta), img.errorString()));
        imagen = img.readAll();
        archivo = QFileInfo(*f.ruta).fileName();
    }
    json firma_json;
    firma_json["activa"] = f.activa;
    firma_json["ancho_max"] = f.ancho_max;
    firma_json["archivo"] = utf8(archivo);

    json m;
    m["esquema"] = ESQUEMA_VERSION;
    m["generado_por"] = std::string("Envio Tessivo ") + VERSION;
    m["generado_en"] = utf8(paquete::ahora_iso());
    m["smtp"] = std::move(smtp);
    m["vigencia"] = std::move(vigencia);
    m["limites"] = std::move(limites);
    m["aviso"] = std::move(aviso);
    m["firma"] = std::move(firma_json);

    std::vector<std::pair<QString, QByteArray>> entradas;
    entradas.emplace_back(QString::fromLatin1(NOMBRE_JSON), QByteArray::fromStdString(m.dump(2, ' ', false)));
    if (!archivo.isEmpty()) entradas.emplace_back(QStringLiteral("firma/") + archivo, imagen);
    zip::escribir(ruta, entradas);
    return ruta;
}

ConfiguracionImportada leer(const QString& origen) {
    return paquete::leer<ErrorConfiguracion>(origen, CLASE, [](zip::Lector& z, const json& m) {
        ConfiguracionImportada c;
        const json& smtp = objeto(m, "smtp");
        c.smtp.host = texto_de(smtp, "host");
        c.smtp.puerto = entero_de(smtp, "puerto", 587);
        c.smtp.seguridad = texto_de(smtp, "seguridad", QStringLiteral("STARTTLS"));
        c.smtp.usuario = texto_de(smtp, "usuario");
        c.smtp.remitente = texto_de(smtp, "remitente");
        c.smtp.nombre_visible = texto_de(smtp, "nombre_visible");
        c.smtp.responder_a = texto_de(smtp, "responder_a");
        c.smtp.tiempo_espera = entero_de(smtp, "tiempo_espera", 30);

        for (const auto& [clave, regla] : objeto(m, "vigencia").items()) {
            const auto tipo = tipo_doc_desde_texto(paquete::texto(clave));
            if (!tipo) continue;
            if (!regla.is_object()) forma_incorrecta(QStringLiteral("la regla de %1 no es un objeto").arg(paquete::texto(clave)));
            ReglaVigencia r;
            r.dias_maximos = entero_de(regla, "dias_maximos", 30);
            r.bloquea = paquete::booleano(regla, "bloquea", false);
            r.umbral_ambar = real_de(regla, "umbral_ambar", 0.8);
            c.vigencia[*tipo] = r;
        }

        const json& lim = objeto(m, "limites");
        c.limites.pausa_segundos = real_de(lim, "pausa_segundos", 2.0);
        c.limites.tope_por_lote = entero_de(lim, "tope_por_lote", 500);
        c.limites.reintentos = entero_de(lim, "reintentos", 2);
        c.limites.espera_reintento = real_de(lim, "espera_reintento", 5.0);
        c.limites.aviso_tamano_mb = real_de(lim, "aviso_tamano_mb", 10.0);

        const json& av = objeto(m, "aviso");
        c.aviso_activo = paquete::booleano(av, "activo", true);
        c.aviso_titulo = texto_de(av, "titulo");
        c.aviso_texto = texto_de(av, "texto");

        const json& fi_json = objeto(m, "firma");
        c.firma_activa = paquete::booleano(fi_json, "activa", true);
        c.firma_ancho = entero_de(fi_json, "ancho_max", 0);
        // Only the last component of the name counts; folder parts are dropped.
        const QString archivo = zip::ultimo_componente(texto_de(fi_json, "archivo"));
        if (!archivo.isEmpty() && z.contiene(QStringLiteral("firma/") + archivo)) {
            c.firma_nombre = archivo;
            c.firma_datos = z.leer(QStringLiteral("firma/") + archivo, zip::MAX_IMAGEN);
        }

        c.generado_en = texto_de(m, "generado_en");
        c.generado_por = texto_de(m, "generado_por");
        return c;
    });
}

QStringList aplicar(const ConfiguracionImportada& c) {
    QStringList hecho;

    SettingsService ajustes;
    Ajustes a = ajustes.cargar();
    a.smtp = c.smtp;
    for (const auto& [tipo, regla] : c.vigencia) a.vigencia[tipo] = regla;
    a.limites = c.limites;
    ajustes.guardar(a);
    hecho << QStringLiteral("Servidor de correo, reglas de vigencia y limites de envio");

    if (c.tiene_firma()) {
        // Written by its last component only, inside the signature folder,
        // and only once its extension is one the signature accepts.
        const QString nombre = zip::ultimo_componente(c.firma_nombre);
        if (nombre.isEmpty()) throw ErrorFirma(QStringLiteral("La imagen de la firma del paquete no tiene nombre."));
        revisar_extension_firma(nombre);
        const QString ruta = QDir(firma_dir()).filePath(nombre);
        QSaveFile f(ruta);
        if (!f.open(QIODevice::WriteOnly) || f.write(*c.firma_datos) != c.firma_datos->size() || !f.commit())
            throw ErrorExportacion(QStringLiteral("No se pudo guardar la imagen de la firma en %1: %2")
                                       .arg(QDir::toNativeSeparators(ruta), f.errorString()));
        FirmaService firma;
        firma.establecer(ruta);
        if (c.firma_ancho != 0) firma.fijar_ancho(c.firma_ancho);
        firma.activar(c.firma_activa);
        hecho << QStringLiteral("Firma del correo (%1)").arg(nombre);
    }

    if (!c.aviso_titulo.isEmpty() || !c.aviso_texto.isEmpty()) {
        AvisoService().guardar(c.aviso_titulo, c.aviso_texto, c.aviso_activo);
        hecho << QStringLiteral("Aviso de confidencialidad");
    }
    return hecho;
}

QString nombre_sugerido() {
    return QStringLiteral("configuracion_tessivo_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           QString::fromLatin1(EXTENSION);
}

} // namespace paquete_configuracion
} // namespace tessivo
