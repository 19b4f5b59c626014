#include "app/core/boveda.h"

#include "app/core/matching.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/log.h"
#include "app/parsing/clasificador.h"
#include "app/texto/texto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tessivo {

const std::map<TipoDoc, QString> NOMBRE_POR_TIPO{
    {TipoDoc::CSF, QStringLiteral("Constancia de Situacion Fiscal (SAT)")},
    {TipoDoc::OPINION_SAT, QStringLiteral("Opinion de Cumplimiento 32-D (SAT)")},
    {TipoDoc::OPINION_IMSS, QStringLiteral("Opinion de Cumplimiento (IMSS)")},
    {TipoDoc::OPINION_INFONAVIT, QStringLiteral("Constancia de Situacion Fiscal (INFONAVIT)")},
};

QString etiqueta_mes(int anio, int mes) {
    auto it = MESES_NOMBRE.find(mes);
    const QString nombre = it == MESES_NOMBRE.end() ? QString() : it->second.toUpper();
    return QStringLiteral("%1-%2 %3")
        .arg(anio, 4, 10, QLatin1Char('0'))
        .arg(mes, 2, 10, QLatin1Char('0'))
        .arg(nombre);
}

QString ResultadoBoveda::resumen() const {
    QStringList partes{QStringLiteral("%1 documento(s) guardados").arg(guardados)};
    if (duplicados) partes << QStringLiteral("%1 ya estaban").arg(duplicados);
    if (!conflictos.isEmpty()) partes << QStringLiteral("%1 con nombre repetido").arg(conflictos.size());
    if (!omitidos.isEmpty()) partes << QStringLiteral("%1 descartados").arg(omitidos.size());
    if (!rfcs.empty()) partes << QStringLiteral("%1 RFC").arg(rfcs.size());
    return partes.join(QStringLiteral(", ")) + QLatin1Char('.');
}

namespace {

const char* const LOG = "boveda";

fs::path a_fs(const QString& ruta) { return fs::path(ruta.toStdU16String()); }

QString texto_error(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message()); }

bool es_pdf(const QString& nombre) {
    return nombre.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

QString real(const QString& ruta) {
    const QString c = QFileInfo(ruta).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(ruta).absoluteFilePath() : c;
}

bool misma_ruta(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// Creates the folder with its parents; on failure returns the platform's reason.
std::optional<QString> crear_carpeta(const QString& ruta) {
    std::error_code ec;
    fs::create_directories(a_fs(ruta), ec);
    if (fs::is_directory(a_fs(ruta))) return std::nullopt;
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return texto_error(ec);
}

ErrorBoveda error_carpeta(const QString& ruta, const QString& causa) {
    return ErrorBoveda(QStringLiteral("No se pudo crear la carpeta %1: %2\n\nElija otra ubicacion "
                                      "desde la pantalla de la boveda.")
                           .arg(ruta, causa));
}

// Copies keeping the modification and access times. Never overwrites.
std::optional<QString> copiar(const QString& origen, const QString& destino) {
    std::error_code ec;
    const fs::path o = a_fs(origen), d = a_fs(destino);
    if (!fs::copy_file(o, d, fs::copy_options::none, ec))
        return texto_error(ec ? ec : std::make_error_code(std::errc::file_exists));
    const auto mtime = fs::last_write_time(o, ec);
    if (!ec) fs::last_write_time(d, mtime, ec);
    const QDateTime acceso = QFileInfo(origen).fileTime(QFileDevice::FileAccessTime);
    QFile f(destino);
    if (acceso.isValid() && f.open(QIODevice::Append))
        f.setFileTime(acceso, QFileDevice::FileAccessTime);
    return std::nullopt;
}

// Moves; across file systems falls back to copy and delete.
std::optional<QString> mover_archivo(const QString& origen, const QString& destino) {
    std::error_code ec;
    if (fs::exists(a_fs(destino), ec)) return texto_error(std::make_error_code(std::errc::file_exists));
    fs::rename(a_fs(origen), a_fs(destino), ec);
    if (!ec) return std::nullopt;
    if (ec != std::errc::cross_device_link) return texto_error(ec);
    if (auto fallo = copiar(origen, destino)) return fallo;
    std::error_code ec2;
    if (!fs::remove(a_fs(origen), ec2)) {
        // Do not leave the same document in two places.
        std::error_code ec3;
        fs::remove(a_fs(destino), ec3);
        return texto_error(ec2 ? ec2 : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return std::nullopt;
}

// PDFs directly in a folder, sorted by name.
QStringList pdfs_en(const QString& carpeta) {
    QStringList r;
    const auto entradas = QDir(carpeta).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entradas)
        if (es_pdf(fi.fileName())) r << fi.fileName();
    std::sort(r.begin(), r.end());
    return r;
}

QStringList subcarpetas(const QString& carpeta) {
    QStringList r = QDir(carpeta).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(r.begin(), r.end());
    return r;
}

// "<base> (N).pdf" with N of 2 or more: a numbered copy of this kind.
bool es_copia_numerada(const QString& nombre, const QString& base) {
    static const QRegularExpression re(QStringLiteral("^(.*) \\(([0-9]+)\\)\\.pdf$"));
    const auto m = re.match(nombre);
    return m.hasMatch() && m.captured(1) == base && m.captured(2).toInt() >= 2;
}

} // namespace

// ---------------------------------------------------------------- root

namespace {

QString leer_ruta_guardada() {
    return session_lectura([](Sesion& s) {
        return ConfigRepo(s).obtener(QString::fromLatin1(CLAVE_RUTA_BOVEDA)).trimmed();
    });
}

void guardar_ruta(const QString& ruta) {
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar(QString::fromLatin1(CLAVE_RUTA_BOVEDA), ruta); });
}

} // namespace

BovedaService::BovedaService(std::optional<QString> raiz)
    : m_raiz(std::move(raiz)) {}

QString BovedaService::ruta_predeterminada() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Documentos Fiscales");
#else
    return ruta_alternativa();
#endif
}

QString BovedaService::ruta_alternativa() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documentos Fiscales"));
}

QString BovedaService::ruta() {
    if (!m_raiz) {
        const QString guardada = leer_ruta_guardada();
        m_raiz = guardada.isEmpty() ? ruta_preferida() : guardada;
    }
    return *m_raiz;
}

QString BovedaService::fijar_ruta(const QString& ruta) {
    const QString nueva = QFileInfo(ruta).absoluteFilePath();
    if (auto causa = crear_carpeta(nueva)) throw error_carpeta(nueva, *causa);
    guardar_ruta(nueva);
    m_raiz = nueva;
    return nueva;
}

QString BovedaService::preparar() {
    const QString raiz = ruta();
    auto causa = crear_carpeta(raiz);
    if (!causa) return raiz;
    if (QDir::cleanPath(raiz) == QDir::cleanPath(ruta_preferida()) &&
        QDir::cleanPath(raiz) != QDir::cleanPath(ruta_alternativa())) {
        log::warning(LOG, QStringLiteral("No se pudo crear %1 (%2); se usa %3")
                              .arg(raiz, *causa, ruta_alternativa()));
        return fijar_ruta(ruta_alternativa());
    }
    throw error_carpeta(raiz, *causa);
}

// ---------------------------------------------------------------- questions

InventarioBoveda BovedaService::inventario() {
    InventarioBoveda r;
    const QString raiz = ruta();
    if (!QFileInfo(raiz).isDir()) return r;
    for (const QString& rfc : subcarpetas(raiz)) {
        const QString dir_rfc = QDir(raiz).filePath(rfc);
        std::map<QString, QStringList> meses;
        for (const QString& mes : subcarpetas(dir_rfc)) {
            QStringList pdfs = pdfs_en(QDir(dir_rfc).filePath(mes));
            if (!pdfs.isEmpty()) meses[mes] = std::move(pdfs);
        }
        if (!meses.empty()) r[rfc] = std::move(meses);
    }
    return r;
}

std::map<QString, qint64> BovedaService::estadisticas() {
    qint64 rfcs = 0, periodos = 0, documentos = 0, bytes = 0;
    const QString raiz = ruta();
    for (const auto& [rfc, meses] : inventario()) {
        ++rfcs;
        for (const auto& [mes, pdfs] : meses) {
            ++periodos;
            for (const QString& pdf : pdfs) {
                ++documentos;
                const QFileInfo fi(QDir(raiz).filePath(rfc + QLatin1Char('/') + mes +
                                                       QLatin1Char('/') + pdf));
                if (fi.exists()) bytes += fi.size();
            }
        }
    }
    return {{QStringLiteral("rfcs"), rfcs},
            {QStringLiteral("periodos"), periodos},
            {QStringLiteral("documentos"), documentos},
            {QStringLiteral("bytes"), bytes}};
}

QStringList BovedaService::sueltos() {
    QStringList r;
    const QString raiz = ruta();
    if (!QFileInfo(raiz).isDir()) return r;
    const QDir dir(raiz);
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        if (!es_pdf(it.fileName())) continue;
        if (dir.relativeFilePath(ruta).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 3)
            r << ruta;
    }
    std::sort(r.begin(), r.end());
    return r;
}

QStringList BovedaService::carpetas_de(const QStringList& rfcs, const std::optional<QDate>& periodo) {
    QStringList r;
    std::set<QString> vistos;
    const QDir raiz(ruta());
    for (const QString& texto : rfcs) {
        // Only a well-formed RFC may become part of a path.
        const auto rfc = normalizar_rfc(texto);
        if (!rfc || !vistos.insert(*rfc).second) continue;
        const QString dir_rfc = raiz.filePath(*rfc);
        if (!QFileInfo(dir_rfc).isDir()) continue;
        if (!periodo) {
            r << dir_rfc;
            continue;
        }
        const QString dir_mes = QDir(dir_rfc).filePath(etiqueta_mes(*periodo));
        if (QFileInfo(dir_mes).isDir()) r << dir_mes;
    }
    return r;
}

// ---------------------------------------------------------------- filing

ResultadoBoveda BovedaService::importar(const QStringList& origenes, bool mover, bool recursivo,
                                        const Progreso& progreso, const Cancelado& cancelado) {
    const QStringList rutas = MatchingService::listar_pdfs(origenes, recursivo);
    return archivar(rutas, mover, progreso, cancelado);
}

ResultadoBoveda BovedaService::reclasificar(const Progreso& progreso, const Cancelado& cancelado) {
    const QString raiz = preparar();
    const QStringList rutas = MatchingService::listar_pdfs({raiz}, true);
    ResultadoBoveda r = archivar(rutas, true, progreso, cancelado);

    // Deepest first, so a folder emptied by removing its children goes too.
    QStringList carpetas;
    QDirIterator it(raiz, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) carpetas << it.next();
    std::sort(carpetas.begin(), carpetas.end(), [](const QString& a, const QString& b) {
        const auto pa = a.count(QLatin1Char('/')), pb = b.count(QLatin1Char('/'));
        return pa != pb ? pa > pb : a > b;
    });
    for (const QString& c : carpetas) QDir().rmdir(c);  // fails, as wanted, when not empty
    return r;
}

ResultadoBoveda BovedaService::archivar(const QStringList& rutas, bool mover,
                                        const Progreso& progreso, const Cancelado& cancelado) {
    ResultadoBoveda r;
    const QDir raiz(preparar());
    const int total = int(rutas.size());
    for (int i = 0; i < total; ++i) {
        if (cancelado && cancelado()) {
            r.cancelado = true;
            break;
        }
        const QString& origen = rutas[i];
        const QFileInfo fi(origen);
        if (progreso) progreso(i + 1, total, fi.fileName());
        if (!fi.exists()) continue;
        ++r.leidos;
        const DocumentoParseado doc = parsear_pdf(origen);

        // The folder names come only from a normalised RFC and the date, never
        // from other text of the PDF or from its file name.
        const auto rfc = normalizar_rfc(doc.rfc);
        const bool fecha = doc.fecha_emision && doc.fecha_emision->isValid();
        QString motivo;
        if (doc.tipo == TipoDoc::DESCONOCIDO || !NOMBRE_POR_TIPO.count(doc.tipo))
            motivo = QStringLiteral("No es una constancia ni una opinion de cumplimiento");
        else if (!rfc)
            motivo = QStringLiteral("No se pudo leer el RFC");
        else if (!fecha)
            motivo = QStringLiteral("No se pudo leer la fecha de emision");
        if (!motivo.isEmpty()) {
            r.omitidos.append({origen, motivo});
            continue;
        }

        const QString mes = etiqueta_mes(*doc.fecha_emision);
        const QString carpeta = raiz.filePath(*rfc + QLatin1Char('/') + mes);
        if (auto causa = crear_carpeta(carpeta)) throw error_carpeta(carpeta, *causa);
        const QString base = NOMBRE_POR_TIPO.at(doc.tipo);
        QString destino = QDir(carpeta).filePath(base + QStringLiteral(".pdf"));

        if (QFileInfo::exists(destino)) {
            const QString real_origen = real(origen);
            if (misma_ruta(real_origen, real(destino))) continue;
            // A numbered copy already in its own folder stays put; otherwise it
            // would hop between two numbers on every re-filing.
            if (misma_ruta(QFileInfo(real_origen).absolutePath(), real(carpeta)) &&
                es_copia_numerada(fi.fileName(), base))
                continue;
            if (hash_archivo(destino) == doc.hash_sha256) {
                ++r.duplicados;
                if (mover) QFile::remove(origen);
                continue;
            }
            for (int n = 2;; ++n) {
                destino = QDir(carpeta).filePath(QStringLiteral("%1 (%2).pdf").arg(base, QString::number(n)));
                if (!QFileInfo::exists(destino)) break;
            }
            r.conflictos.append({destino, QStringLiteral("Ya habia otro %1 de %2 en %3 con "
                                                         "distinto contenido.")
                                              .arg(base, *rfc, mes)});
        }

        if (auto fallo = mover ? mover_archivo(origen, destino) : copiar(origen, destino)) {
            r.omitidos.append({origen, QStringLiteral("No se pudo guardar: ") + *fallo});
            continue;
        }
        ++r.guardados;
        ++r.por_tipo[doc.tipo];
        r.rfcs.insert(*rfc);
        for (const QString& aviso : doc.avisos)
            if (aviso.contains(QLatin1String("pero el documento es de")))
                r.avisos.append({fi.fileName(), aviso});
    }
    if (r.guardados || r.duplicados || !r.conflictos.isEmpty())
        log::info(LOG, r.resumen());
    return r;
}

} // namespace tessivo
