/*
 * Reads, stores and renders the signature image that closes each message. Every change
 * (establecer, activar, quitar, fijar_ancho) writes the config table in a write session and then
 * re-reads it through leer, so the returned Firma is what a later cargar would give, with the
 * width clamped. establecer checks the extension and copies the image into firma_dir() before it
 * stores anything. sembrar_si_hace_falta installs the factory image once and sets a seed flag. The
 * HTML helpers build one img block that points either at the inline part or at the file's URI.
 */
#include "app/core/firma.h"

#include "app/config.h"
#include "app/data/repos.h"
#include "app/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace tessivo {

namespace {

QString clave(const char* c) { return QString::fromLatin1(c); }

// A missing active key reads as "1", and any other stored text turns the signature off. A width
// that does not parse falls back to 590; a number is clamped to 120..1200, so "50" gives 120 and
// "5000" gives 1200.
Firma leer(ConfigRepo& cfg) {
    Firma f;
    f.activa = cfg.obtener(clave(firma::CLAVE_ACTIVA), QStringLiteral("1")) == QLatin1String("1");
    const QString archivo = cfg.obtener(clave(firma::CLAVE_ARCHIVO));
    // establecer stores only the file name, and a bare name is resolved inside firma_dir(). An
    // absolute path is used as stored.
    if (!archivo.isEmpty()) f.ruta = QDir::isAbsolutePath(archivo) ? archivo : QDir(firma_dir()).filePath(archivo);
    bool ok = false;
    const int ancho =
        cfg.obtener(clave(firma::CLAVE_ANCHO), QString::number(firma::ANCHO_DEFECTO)).trimmed().toInt(&ok);
    f.ancho_max = ok ? std::clamp(ancho, firma::ANCHO_MINIMO, firma::ANCHO_MAXIMO) : firma::ANCHO_DEFECTO;
    return f;
}

Firma cargar_firma() {
    return session_lectura([](Sesion& s) {
        ConfigRepo cfg(s);
        return leer(cfg);
    });
}

// The extension as written, with its dot; empty when the name has none
// (also for "logo." and for a hidden file such as ".png").
QString extension(const QString& nombre) {
    // A result of -1 (no dot) or 0 (leading dot, as in ".png") both give no extension. "logo.PNG"
    // gives ".PNG", with its case kept.
    const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
    if (punto <= 0 || punto == nombre.size() - 1) return {};
    return nombre.mid(punto);
}

// Copies `origen` over `destino` keeping its timestamps. The copy goes to a
// temporary name first so that a failure never leaves half an image behind.
void copiar_conservando_fechas(const QString& origen, const QString& destino) {
    const QString temporal = destino + QStringLiteral(".copiando");
    // A leftover from an earlier failed attempt is removed first, because QFile::copy refuses to
    // overwrite an existing file.
    QFile::remove(temporal);
    QFile fuente(origen);
    if (!fuente.copy(temporal)) {
        QFile::remove(temporal);
        throw ErrorCopiaFirma(fuente.errorString());
    }
    {
        // The file is closed at the end of this block, before the rename. If it cannot be opened,
        // the copy goes ahead with whatever dates the copy itself gave it.
        const QFileInfo info(origen);
        QFile copia(temporal);
        if (copia.open(QIODevice::ReadWrite)) {
            copia.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
            copia.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        }
    }
    QFile anterior(destino);
    // QFile::rename does not replace an existing file, so the old image has to go first. If it
    // cannot be removed, the old image stays and the temporary copy is deleted.
    if (anterior.exists() && !anterior.remove()) {
        const QString error = anterior.errorString();
        QFile::remove(temporal);
        throw ErrorCopiaFirma(error);
    }
    QFile copia(temporal);
    if (!copia.rename(destino)) {
        const QString error = copia.errorString();
        QFile::remove(temporal);
        throw ErrorCopiaFirma(error);
    }
}

const char* bandera(bool b) { return b ? "1" : "0"; }

}  // namespace

void firma::revisar_extension(const QString& nombre) {
    const QString ext = extension(nombre);
    // The comparison is made in lower case, so ".JPG" is accepted, while the message shows the
    // extension as the user wrote it.
    if (!EXTENSIONES.contains(ext.toLower()))
        throw ErrorFirma(QStringLiteral("La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es %1.")
                             .arg(ext.isEmpty() ? QStringLiteral("sin extensión") : ext));
}

// The file's existence is checked on every call, so an image deleted after loading makes it
// unavailable at once.
bool Firma::disponible() const { return activa && ruta && !ruta->isEmpty() && QFileInfo::exists(*ruta); }

QString Firma::nombre() const { return ruta ? QFileInfo(*ruta).fileName() : QString(); }

Firma FirmaService::cargar() const { return cargar_firma(); }

Firma FirmaService::establecer(const QString& origen) const {
    const QFileInfo info(origen);
    if (origen.isEmpty() || !info.isFile()) throw ErrorFirma(QStringLiteral("No existe el archivo %1").arg(origen));
    firma::revisar_extension(info.fileName());
    const QString destino = QDir(firma_dir()).filePath(info.fileName());
    const QFileInfo info_destino(destino);
    // When the source already is the file in firma_dir() (same canonical path), the copy is
    // skipped. The exists() check comes first, because canonicalFilePath is empty for a missing
    // file.
    const bool mismo = info_destino.exists() && info_destino.canonicalFilePath() == info.canonicalFilePath();
    if (!mismo) copiar_conservando_fechas(info.absoluteFilePath(), destino);
    return session_scope([&](Sesion& s) {
        ConfigRepo cfg(s);
        // Only the file name is stored, so a source with the same name as an image already in the
        // folder replaces that image.
        cfg.fijar(clave(firma::CLAVE_ARCHIVO), info.fileName());
        cfg.fijar(clave(firma::CLAVE_ACTIVA), QStringLiteral("1"));
        return leer(cfg);
    });
}

// Only the flag is lowered; the stored name and the file stay, so activar(true) brings the same
// image back.
Firma FirmaService::quitar() const { return activar(false); }

Firma FirmaService::activar(bool activa) const {
    return session_scope([&](Sesion& s) {
        ConfigRepo cfg(s);
        cfg.fijar(clave(firma::CLAVE_ACTIVA), QString::fromLatin1(bandera(activa)));
        return leer(cfg);
    });
}

Firma FirmaService::fijar_ancho(int ancho) const {
    return session_scope([&](Sesion& s) {
        ConfigRepo cfg(s);
        // The value is stored unchecked, but the returned Firma already carries it clamped by
        // leer.
        cfg.fijar(clave(firma::CLAVE_ANCHO), QString::number(ancho));
        return leer(cfg);
    });
}

bool FirmaService::sembrar_si_hace_falta() const {
    const bool hecho = session_lectura(
        [](Sesion& s) { return ConfigRepo(s).obtener(clave(firma::CLAVE_SEMILLA)) == QLatin1String("1"); });
    // Once the seed flag is set, nothing is installed again, even if the user has since removed
    // the signature.
    if (hecho) return false;
    const QString origen =
        QDir(resources_dir()).filePath(QStringLiteral("firma/") + QString::fromLatin1(firma::ARCHIVO_DE_FABRICA));
    bool instalada = false;
    if (QFileInfo::exists(origen)) {
        // A signature folder that cannot be made or written (a file in its
        // place, a full disk) must not stop the program from starting: the
        // image is simply not installed, and since nothing is marked the
        // next start tries again.
        try {
            establecer(origen);
            instalada = true;
        } catch (const ErrorBaseDatos&) {
            // Database errors are rethrown before the general handler, so they reach the caller
            // instead of being logged.
            throw;
        } catch (const ErrorTessivo& e) {
            log::warning("main", QStringLiteral("No se pudo instalar la firma de pie de pagina que trae el programa "
                                                "(se intentara en el proximo inicio): %1")
                                     .arg(e.mensaje()));
            return false;
        }
    }
    // Also reached when the program carries no factory image. Marking the flag then stops the
    // image from being looked for on every start.
    session_scope([](Sesion& s) { ConfigRepo(s).fijar(clave(firma::CLAVE_SEMILLA), QStringLiteral("1")); });
    return instalada;
}

QString bloque_html(const Firma& f, const QString& src) {
    return QStringLiteral(
               "<div style=\"margin-top:22px;\"><img src=\"%1\" width=\"%2\" "
               "style=\"display:block;max-width:100%;height:auto;border:0;\" "
               "alt=\"Datos de contacto\"></div>")
        // One pass: a percent-encoded src ("%2C") must not be taken for a placeholder.
        .arg(src, QString::number(f.ancho_max));
}

QString html_para_correo(const Firma& f) {
    if (!f.disponible()) return {};
    // The src refers to the MIME part by its content ID firma::CID_FIRMA.
    return bloque_html(f, QStringLiteral("cid:") + QString::fromLatin1(firma::CID_FIRMA));
}

QString html_para_vista_previa(const Firma& f) {
    if (!f.disponible()) return {};
    return bloque_html(f, uri_de_archivo(QFileInfo(*f.ruta).absoluteFilePath()));
}

QString uri_de_archivo(const QString& ruta_absoluta) {
    const QString p = QDir::fromNativeSeparators(ruta_absoluta);
    static const QRegularExpression unidad(QStringLiteral("^[A-Za-z]:"));
    const bool con_unidad = unidad.match(p).hasMatch();
    const QByteArray bytes = p.toUtf8();
    QString r = p.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:///");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.at(i));
        // Bytes are tested, not characters, so "ñ" is encoded as its two UTF-8 bytes, "%C3%B1".
        const bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' || (con_unidad && i == 1);
        if (libre)
            r += QLatin1Char(char(c));
        else
            r += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return r;
}

}  // namespace tessivo
