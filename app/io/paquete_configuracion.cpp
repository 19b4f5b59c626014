/*
 * Exports and imports the configuration package: a ZIP holding a JSON manifest (mail server,
 * validity rules, sending limits, confidentiality notice, signature settings) and, when there is
 * one, the signature image under "firma/". exportar gathers the stored settings into the manifest
 * and writes the archive. leer opens the archive through paquete::leer, turns each section into a
 * ConfiguracionImportada with type and range checks, then checks the whole result with revisar.
 * aplicar checks again, then stores everything inside one session_scope, so a failure leaves the
 * stored settings unchanged and removes any image it wrote. Sections the package lacks are not
 * applied.
 */
#include "app/io/paquete_configuracion.h"

#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/formatos/zip_lector.h"
#include "app/io/archivos.h"
#include "app/io/paquete_comun.h"
#include "app/io/zip_escritor.h"
#include "app/sistema_archivos.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace tessivo {
namespace {

using paquete::json;
using paquete::utf8;

// Tells paquete::leer how to word its messages and which schema is the newest accepted.
const paquete::Clase CLASE{paquete_configuracion::NOMBRE_JSON, "configuracion", paquete_configuracion::ESQUEMA_VERSION};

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

// The member as an object, or null when the package does not carry it.
const json* seccion(const json& o, const char* clave) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return nullptr;
    return &objeto(o, clave);
}

// Absent or null gives the default; any type other than a string throws.
QString texto_de(const json& o, const char* clave, const QString& defecto = {}) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (!it->is_string()) forma_incorrecta(QStringLiteral("\"%1\" no es un texto").arg(QLatin1String(clave)));
    return paquete::texto(it->get<std::string>());
}

// A number member as written: a number, or a text of one.
double numero_de(const json& o, const char* clave, double defecto) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) return defecto;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = paquete::texto(it->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return v;
    }
    forma_incorrecta(QStringLiteral("\"%1\" no es un número").arg(QLatin1String(clave)));
}

// Twelve significant digits, so 0.8 prints as "0.8" in messages rather than its full binary
// expansion.
QString numero_escrito(double v) { return QString::number(v, 'g', 12); }

// The value must be one the settings allow; `campo` names it as the package does.
double en_rango(const QString& campo, double v, RangoAjuste r) {
    if (!r.admite(v))
        throw ErrorConfiguracion(
            QStringLiteral("configuracion.json trae un valor fuera de rango: %1 vale %2; se "
                           "admite de %3 a %4.")
                .arg(campo, numero_escrito(v), numero_escrito(r.minimo), numero_escrito(r.maximo)));
    return v;
}

// Whole number: a fraction is cut, a text of digits is accepted; checked
// against its range before it becomes an int.
int entero_de(const json& o, const char* clave, int defecto, const QString& campo, RangoAjuste r) {
    const double v = numero_de(o, clave, defecto);
    return int(en_rango(campo, std::isfinite(v) ? std::trunc(v) : v, r));
}

double real_de(const json& o, const char* clave, double defecto, const QString& campo, RangoAjuste r) {
    return en_rango(campo, numero_de(o, clave, defecto), r);
}

// "firma.png" gives ".png", "a.b.JPG" gives ".JPG" (last dot), and a name with no dot gives an
// empty string.
QString extension_de(const QString& nombre) {
    const qsizetype p = nombre.lastIndexOf(QLatin1Char('.'));
    return p >= 0 ? nombre.mid(p) : QString();
}

// The same check the signature service makes, done before anything is written.
void revisar_extension_firma(const QString& nombre) {
    const QString ext = extension_de(nombre);
    // The extension is lowercased before the lookup, so ".PNG" passes.
    if (!firma::EXTENSIONES.contains(ext.toLower()))
        throw ErrorFirma(QStringLiteral("La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es %1.")
                             .arg(ext.isEmpty() ? QStringLiteral("sin extensión") : ext));
}

const RangoAjuste RANGO_ANCHO_FIRMA{double(firma::ANCHO_MINIMO), double(firma::ANCHO_MAXIMO)};

// Names the field as the package does, e.g. "vigencia.<type>.umbral_ambar".
QString campo_vigencia(TipoDoc t, const char* clave) {
    return QStringLiteral("vigencia.%1.%2").arg(texto(t), QLatin1String(clave));
}

// Every value against what the settings allow, before anything is applied.
void revisar(const ConfiguracionImportada& c) {
    if (c.smtp) {
        en_rango(QStringLiteral("smtp.puerto"), c.smtp->puerto, rangos::PUERTO);
        // Any other text would silently mean an unencrypted session.
        if (!seguridad_smtp_desde_texto(c.smtp->seguridad.trimmed().toUpper()))
            throw ErrorConfiguracion(QStringLiteral("configuracion.json trae un valor no válido: smtp.seguridad vale "
                                                    "«%1»; se admite STARTTLS, SSL o NINGUNA.")
                                         .arg(c.smtp->seguridad));
        en_rango(QStringLiteral("smtp.tiempo_espera"), c.smtp->tiempo_espera, rangos::TIEMPO_ESPERA);
    }
    for (const auto& [tipo, regla] : c.vigencia) {
        en_rango(campo_vigencia(tipo, "dias_maximos"), regla.dias_maximos, rangos::DIAS_MAXIMOS);
        en_rango(campo_vigencia(tipo, "umbral_ambar"), regla.umbral_ambar, rangos::UMBRAL_AMBAR);
    }
    if (c.limites) {
        en_rango(QStringLiteral("limites.pausa_segundos"), c.limites->pausa_segundos, rangos::PAUSA);
        en_rango(QStringLiteral("limites.tope_por_lote"), c.limites->tope_por_lote, rangos::TOPE_POR_LOTE);
        en_rango(QStringLiteral("limites.reintentos"), c.limites->reintentos, rangos::REINTENTOS);
        en_rango(QStringLiteral("limites.espera_reintento"), c.limites->espera_reintento, rangos::ESPERA_REINTENTO);
        en_rango(QStringLiteral("limites.aviso_tamano_mb"), c.limites->aviso_tamano_mb, rangos::AVISO_TAMANO_MB);
    }
    // 0 means the package set no width. Reading allows 0, so only non-zero widths are held to the
    // signature's real minimum and maximum here.
    if (c.firma_ancho != 0) en_rango(QStringLiteral("firma.ancho_max"), c.firma_ancho, RANGO_ANCHO_FIRMA);
}

// "A", "A y b", "A, b y c".
QString enumerar(const QStringList& partes) {
    // An empty list gives an empty string.
    if (partes.size() <= 1) return partes.join(QString());
    return partes.mid(0, partes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + partes.last();
}

// Puts the package's image in the signature folder under its own name or,
// when a different file has that name, the first free "name (n).ext". A file
// there with the same bytes is used as it is. Returns (path, written now).
std::pair<QString, bool> colocar_imagen(const QString& nombre, const QByteArray& datos) {
    const QDir dir(firma_dir());
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        throw ErrorExportacion(QStringLiteral("No se pudo crear la carpeta de la firma %1.")
                                   .arg(QDir::toNativeSeparators(dir.absolutePath())));
    const QFileInfo fi(nombre);
    const QString base = fi.completeBaseName(),
                  ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString temporal;
    // Builds the exception after removing any temporary copy, so no stray file is left in the
    // folder.
    auto error = [&](const QString& motivo) {
        archivos::descartar(temporal);
        return ErrorExportacion(QStringLiteral("No se pudo guardar la imagen de la firma en %1: %2")
                                    .arg(QDir::toNativeSeparators(dir.absolutePath()), motivo));
    };
    try {
        for (int n = 1;; ++n) {
            const QString ruta =
                dir.filePath(n == 1 ? nombre : QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), ext));
            const QFileInfo info(ruta);
            // An existing entry is reused only if it is a regular file with the same size and
            // identical bytes. Any other entry moves on to the next number.
            if (info.isSymLink() || info.exists()) {
                QFile existente(ruta);
                if (!info.isSymLink() && archivos::es_archivo_normal(ruta) && info.size() == datos.size() &&
                    existente.open(QIODevice::ReadOnly) && existente.readAll() == datos) {
                    archivos::descartar(temporal);
                    return {ruta, false};
                }
                continue;
            }
            // The temporary copy is written once, in the target folder, and reused across
            // attempts, so each attempt is only a rename within one directory.
            if (temporal.isEmpty()) temporal = archivos::escribir_temporal(datos, dir.absolutePath());
            // The rename refuses to replace an existing file, so a name created between the check
            // and the rename is never overwritten.
            if (archivos::renombrar_sin_reemplazar(temporal, ruta)) return {ruta, true};
            --n;  // taken meanwhile: look at that name again
        }
    } catch (const archivos::ErrorArchivo& e) {
        throw error(e.mensaje());
    }
}

}  // namespace

// One line per item that aplicar would change. The server line appears only when the host or
// sender is set; the image size is rounded down to whole kilobytes (1500 bytes shows as 1).
QStringList ConfiguracionImportada::resumen() const {
    QStringList r;
    if (smtp && (!smtp->host.isEmpty() || !smtp->remitente.isEmpty()))
        r << QStringLiteral("Servidor de correo: %1:%2 (%3), remitente %4%5")
                 .arg(smtp->host, QString::number(smtp->puerto), smtp->seguridad,
                      smtp->remitente.isEmpty() ? QStringLiteral("sin definir") : smtp->remitente,
                      smtp->proveedor == ProveedorCorreo::OTRO
                          ? QString()
                          : QStringLiteral(", proveedor ") + QString::fromUtf8(preset(smtp->proveedor).nombre));
    if (smtp && smtp->usa_oauth2())
        r << QStringLiteral("Inicio de sesión con cuenta %1 (OAuth2), aplicación %2")
                 .arg(nombre(smtp->oauth2.proveedor),
                      smtp->oauth2.client_id.isEmpty() ? QStringLiteral("sin definir") : smtp->oauth2.client_id);
    if (!vigencia.empty()) r << QStringLiteral("Reglas de vigencia de %1 tipo(s) de documento").arg(vigencia.size());
    // Only limits the package carries are applied, so only those are announced.
    if (limites)
        r << QStringLiteral("Límites de envío: pausa de %1 s, tope de %2 por lote")
                 .arg(texto_de_real(limites->pausa_segundos), QString::number(limites->tope_por_lote));
    if (tiene_firma())
        r << QStringLiteral("Firma del correo: %1 (%2 KB)")
                 .arg(firma_nombre, QString::number(firma_datos->size() / 1024));  // the name may hold "%2"
    if (!aviso_titulo.isEmpty() || !aviso_texto.isEmpty()) r << QStringLiteral("Aviso de confidencialidad");
    return r;
}

namespace paquete_configuracion {

// The signature image is read completely into memory. Its name becomes both the manifest's
// "archivo" and the "firma/" entry that leer looks for.
QString exportar(const QString& destino) {
    const QString ruta = asegurar_extension(destino, QString::fromLatin1(EXTENSION));
    const Ajustes a = SettingsService().cargar();
    const Firma f = FirmaService().cargar();
    const Aviso v = AvisoService().cargar();

    json smtp;
    smtp["proveedor"] = utf8(texto(a.smtp.proveedor));
    smtp["host"] = utf8(a.smtp.host);
    smtp["puerto"] = a.smtp.puerto;
    smtp["seguridad"] = utf8(a.smtp.seguridad);
    smtp["usuario"] = utf8(a.smtp.usuario);
    smtp["remitente"] = utf8(a.smtp.remitente);
    smtp["nombre_visible"] = utf8(a.smtp.nombre_visible);
    smtp["responder_a"] = utf8(a.smtp.responder_a);
    smtp["tiempo_espera"] = a.smtp.tiempo_espera;
    // How the account signs in, never with what: no password and no token travels.
    smtp["autenticacion"] = utf8(texto(a.smtp.autenticacion));
    json oauth2;
    oauth2["proveedor"] = utf8(texto(a.smtp.oauth2.proveedor));
    oauth2["client_id"] = utf8(a.smtp.oauth2.client_id);
    oauth2["tenant"] = utf8(a.smtp.oauth2.tenant);
    smtp["oauth2"] = std::move(oauth2);

    json vigencia = json::object();
    // Writes a rule for every attachable type, using whatever a.regla returns for types with no
    // stored rule.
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
    // When the path is missing or is not a file, "archivo" stays empty and the archive carries no
    // image.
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
    // Indented by two spaces with ensure_ascii off, so accented text stays readable UTF-8.
    // ordered_json keeps the sections in the order they were built.
    entradas.emplace_back(QString::fromLatin1(NOMBRE_JSON), QByteArray::fromStdString(m.dump(2, ' ', false)));
    if (!archivo.isEmpty()) entradas.emplace_back(QStringLiteral("firma/") + archivo, imagen);
    zip::escribir(ruta, entradas);
    return ruta;
}

ConfiguracionImportada leer(const QString& origen) {
    // Every number is range-checked as soon as it is read, so the first bad field named in a
    // message is the first one in the manifest.
    ConfiguracionImportada c = paquete::leer<ErrorConfiguracion>(origen, CLASE, [](zip::Lector& z, const json& m) {
        ConfiguracionImportada c;
        // A section the package does not carry leaves the stored one as it is.
        if (const json* smtp = seccion(m, "smtp")) {
            ConfigSMTP cs;
            // Packages made before providers were offered carry none: "Otro servidor".
            cs.proveedor = proveedor_desde_texto(texto_de(*smtp, "proveedor")).value_or(ProveedorCorreo::OTRO);
            cs.host = texto_de(*smtp, "host");
            cs.puerto = entero_de(*smtp, "puerto", 587, QStringLiteral("smtp.puerto"), rangos::PUERTO);
            cs.seguridad = texto_de(*smtp, "seguridad", QStringLiteral("STARTTLS"));
            cs.usuario = texto_de(*smtp, "usuario");
            cs.remitente = texto_de(*smtp, "remitente");
            cs.nombre_visible = texto_de(*smtp, "nombre_visible");
            cs.responder_a = texto_de(*smtp, "responder_a");
            cs.tiempo_espera =
                entero_de(*smtp, "tiempo_espera", 30, QStringLiteral("smtp.tiempo_espera"), rangos::TIEMPO_ESPERA);
            // Packages made before accounts could sign in carry none of this: the password, as before.
            cs.autenticacion = autenticacion_desde_texto(texto_de(*smtp, "autenticacion")).value_or(cs.autenticacion);
            if (const json* oauth2 = seccion(*smtp, "oauth2")) {
                cs.oauth2.proveedor =
                    proveedor_oauth2_desde_texto(texto_de(*oauth2, "proveedor")).value_or(cs.oauth2.proveedor);
                cs.oauth2.client_id = texto_de(*oauth2, "client_id").trimmed();
                cs.oauth2.tenant = texto_de(*oauth2, "tenant", cs.oauth2.tenant).trimmed();
                if (const QString p = cs.oauth2.problema_tenant(); !p.isEmpty())
                    throw ErrorConfiguracion(QStringLiteral("configuracion.json trae un valor no válido: "
                                                            "smtp.oauth2.tenant vale «%1». %2")
                                                 .arg(cs.oauth2.tenant, p));
            }
            c.smtp = cs;
        }

        // Keys that name no known document type are skipped silently. A known type whose rule is
        // not an object throws.
        for (const auto& [clave, regla] : objeto(m, "vigencia").items()) {
            const auto tipo = tipo_doc_desde_texto(paquete::texto(clave));
            if (!tipo) continue;
            if (!regla.is_object())
                forma_incorrecta(QStringLiteral("la regla de %1 no es un objeto").arg(paquete::texto(clave)));
            ReglaVigencia r;
            r.dias_maximos =
                entero_de(regla, "dias_maximos", 30, campo_vigencia(*tipo, "dias_maximos"), rangos::DIAS_MAXIMOS);
            // Defaults mirror exportar's fields: 30 days, no blocking, amber threshold 0.8.
            r.bloquea = paquete::booleano(regla, "bloquea", false);
            r.umbral_ambar =
                real_de(regla, "umbral_ambar", 0.8, campo_vigencia(*tipo, "umbral_ambar"), rangos::UMBRAL_AMBAR);
            c.vigencia[*tipo] = r;
        }

        if (const json* lim = seccion(m, "limites")) {
            LimitesEnvio l;
            l.pausa_segundos =
                real_de(*lim, "pausa_segundos", 2.0, QStringLiteral("limites.pausa_segundos"), rangos::PAUSA);
            l.tope_por_lote =
                entero_de(*lim, "tope_por_lote", 500, QStringLiteral("limites.tope_por_lote"), rangos::TOPE_POR_LOTE);
            l.reintentos = entero_de(*lim, "reintentos", 2, QStringLiteral("limites.reintentos"), rangos::REINTENTOS);
            l.espera_reintento = real_de(*lim, "espera_reintento", 5.0, QStringLiteral("limites.espera_reintento"),
                                         rangos::ESPERA_REINTENTO);
            l.aviso_tamano_mb = real_de(*lim, "aviso_tamano_mb", 10.0, QStringLiteral("limites.aviso_tamano_mb"),
                                        rangos::AVISO_TAMANO_MB);
            c.limites = l;
        }

        const json& av = objeto(m, "aviso");
        // Without an "aviso" section the notice reads as active, but aplicar applies it only when
        // a title or text came.
        c.aviso_activo = paquete::booleano(av, "activo", true);
        c.aviso_titulo = texto_de(av, "titulo");
        c.aviso_texto = texto_de(av, "texto");

        const json& fi_json = objeto(m, "firma");
        c.firma_activa = paquete::booleano(fi_json, "activa", true);
        // The range starts at 0 so that a missing width reads as "none". revisar then holds any
        // non-zero value to the real minimum.
        c.firma_ancho = entero_de(fi_json, "ancho_max", 0, QStringLiteral("firma.ancho_max"),
                                  RangoAjuste{0, double(firma::ANCHO_MAXIMO)});
        // Only the last component of the name counts; folder parts are dropped.
        const QString archivo = zip::ultimo_componente(texto_de(fi_json, "archivo"));
        // A named image missing from the archive is ignored, which leaves the package with no
        // signature to apply.
        if (!archivo.isEmpty() && z.contiene(QStringLiteral("firma/") + archivo)) {
            c.firma_nombre = archivo;
            c.firma_datos = z.leer(QStringLiteral("firma/") + archivo, zip::MAX_IMAGEN);
        }

        c.generado_en = texto_de(m, "generado_en");
        c.generado_por = texto_de(m, "generado_por");
        return c;
    });
    revisar(c);
    return c;
}

// Returns one sentence per group that was stored, for the user to read.
QStringList aplicar(const ConfiguracionImportada& c) {
    // Everything that can be refused is refused before anything changes.
    revisar(c);
    QString nombre;
    if (c.tiene_firma()) {
        // Written by its last component only, inside the signature folder,
        // and only once its extension is one the signature accepts.
        nombre = zip::ultimo_componente(c.firma_nombre);
        if (nombre.isEmpty()) throw ErrorFirma(QStringLiteral("La imagen de la firma del paquete no tiene nombre."));
        revisar_extension_firma(nombre);
    }

    // The stored password belongs to the server configured now: settle an
    // entry of earlier versions before the package names another server.
    const ConfigSMTP antes = SettingsService().cargar().smtp;
    const bool otro_servidor = c.smtp && !mismo_servidor(antes, *c.smtp);
    // Runs outside and before the unit of work, using a comparison with the server stored now.
    SettingsService().migrar_password_antigua(otro_servidor);

    QString imagen_escrita;  // removed again when the unit of work fails
    QStringList hecho;
    try {
        // One unit of work: the services' own units join it, so a failure at
        // any step leaves every setting as it was.
        hecho = session_scope([&](Sesion&) {
            QStringList hecho;
            QStringList partes;
            if (c.smtp || !c.vigencia.empty() || c.limites) {
                SettingsService ajustes;
                Ajustes a = ajustes.cargar();
                if (c.smtp) {
                    a.smtp = *c.smtp;
                    partes << QStringLiteral("Servidor de correo");
                }
                if (!c.vigencia.empty()) {
                    for (const auto& [tipo, regla] : c.vigencia) a.vigencia[tipo] = regla;
                    partes << QStringLiteral("reglas de vigencia");
                }
                if (c.limites) {
                    a.limites = *c.limites;
                    partes << QStringLiteral("límites de envío");
                }
                ajustes.guardar(a);
                // At least one part was added by the condition above. Its first letter is
                // capitalised: smtp plus limits gives "Servidor de correo y límites de envío".
                partes[0][0] = partes[0][0].toUpper();
                hecho << enumerar(partes);
            }

            if (c.tiene_firma()) {
                // A file write is not undone with the database, so only an image written now is
                // recorded for removal. An identical file that was already there is kept.
                const auto [ruta, escrita] = colocar_imagen(nombre, *c.firma_datos);
                if (escrita) imagen_escrita = ruta;
                FirmaService firma;
                firma.establecer(ruta);
                if (c.firma_ancho != 0) firma.fijar_ancho(c.firma_ancho);
                firma.activar(c.firma_activa);
                hecho << QStringLiteral("Firma del correo (%1)").arg(QFileInfo(ruta).fileName());
            }

            // A notice whose title and text are both empty is not applied, even if its active flag
            // differs.
            if (!c.aviso_titulo.isEmpty() || !c.aviso_texto.isEmpty()) {
                AvisoService().guardar(c.aviso_titulo, c.aviso_texto, c.aviso_activo);
                hecho << QStringLiteral("Aviso de confidencialidad");
            }
            return hecho;
        });
    } catch (...) {
        // The exception is rethrown unchanged once the new image is gone.
        if (!imagen_escrita.isEmpty()) QFile::remove(imagen_escrita);
        throw;
    }
    // An account's session is not handed to a server the package names
    // either: the account signs in again, knowing where it sends.
    if (otro_servidor && c.smtp->usa_oauth2() && !c.smtp->cuenta().isEmpty())
        SettingsService().borrar_sesion_oauth2(c.smtp->cuenta());
    return hecho;
}

// The date alone, as yyyyMMdd, followed by EXTENSION. Two exports on the same day suggest the same
// name.
QString nombre_sugerido() {
    return QStringLiteral("configuracion_tessivo_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           QString::fromLatin1(EXTENSION);
}

}  // namespace paquete_configuracion
}  // namespace tessivo
