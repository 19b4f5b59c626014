#include "app/core/boveda.h"

#include "app/core/matching.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/log.h"
#include "app/parsing/clasificador.h"
#include "app/parsing/lectura_paralela.h"
#include "app/parsing/pdf.h"
#include "app/sistema_archivos.h"
#include "app/texto/errores.h"
#include "app/texto/texto.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tessivo {

QString etiqueta_mes(int anio, int mes) {
    auto it = MESES_NOMBRE.find(mes);
    const QString nombre = it == MESES_NOMBRE.end() ? QString() : it->second.toUpper();
    return QStringLiteral("%1-%2 %3").arg(anio, 4, 10, QLatin1Char('0')).arg(mes, 2, 10, QLatin1Char('0')).arg(nombre);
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

QString texto_error(const std::error_code& ec) { return archivos::texto_error_sistema(ec.value()); }

bool es_pdf(const QString& nombre) { return nombre.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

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
    return ErrorBoveda(QStringLiteral("No se pudo crear la carpeta %1: %2\n\nElija otra ubicación "
                                      "desde la pantalla de la bóveda.")
                           .arg(ruta, causa));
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

// PDFs whose names the system cannot decode never reach the listing: they are
// reported instead of being left out without a word.
void reportar_ilegibles(const QStringList& origenes, bool recursivo, ResultadoBoveda& r) {
    if (r.cancelado) return;
    for (const QString& origen : origenes) {
        if (!QFileInfo(origen).isDir()) continue;
        for (const QString& ruta : archivos::nombres_ilegibles(origen, recursivo, QByteArrayLiteral(".pdf")))
            r.omitidos.append({ruta, QStringLiteral("El nombre del archivo tiene caracteres que el sistema no pudo "
                                                    "leer; cámbielo y vuelva a intentarlo.")});
    }
}

}  // namespace

// ---------------------------------------------------------------- root

namespace {

QString leer_ruta_guardada() {
    return session_lectura(
        [](Sesion& s) { return ConfigRepo(s).obtener(QString::fromLatin1(CLAVE_RUTA_BOVEDA)).trimmed(); });
}

void guardar_ruta(const QString& ruta) {
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar(QString::fromLatin1(CLAVE_RUTA_BOVEDA), ruta); });
}

}  // namespace

BovedaService::BovedaService(std::optional<QString> raiz) : m_raiz(std::move(raiz)) {}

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
        log::warning(LOG, QStringLiteral("No se pudo crear %1 (%2); se usa %3").arg(raiz, *causa, ruta_alternativa()));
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
                const QFileInfo fi(QDir(raiz).filePath(rfc + QLatin1Char('/') + mes + QLatin1Char('/') + pdf));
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
        if (dir.relativeFilePath(ruta).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 3) r << ruta;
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

namespace {

// "2026-10 OCTUBRE" -> 2026 * 12 + 10 - 1; absent for any other name.
std::optional<int> indice_de_mes(const QString& nombre) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2}) "));
    const auto m = re.match(nombre);
    if (!m.hasMatch()) return std::nullopt;
    const int anio = m.captured(1).toInt(), mes = m.captured(2).toInt();
    if (mes < 1 || mes > 12 || nombre != etiqueta_mes(anio, mes)) return std::nullopt;
    return anio * 12 + mes - 1;
}

}  // namespace

QStringList BovedaService::meses_anteriores(const QString& texto, const QDate& periodo) {
    const auto rfc = normalizar_rfc(texto);
    if (!rfc || !periodo.isValid()) return {};
    const QString dir_rfc = QDir(ruta()).filePath(*rfc);
    const int limite = periodo.year() * 12 + periodo.month() - 1;
    std::vector<std::pair<int, QString>> meses;
    for (const QString& mes : subcarpetas(dir_rfc))
        if (const auto i = indice_de_mes(mes); i && *i < limite) meses.emplace_back(*i, QDir(dir_rfc).filePath(mes));
    std::sort(meses.begin(), meses.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList r;
    for (auto& [i, carpeta] : meses) r << std::move(carpeta);
    return r;
}

int BovedaService::completar_con_meses_anteriores(ResultadoEmparejamiento& resultado, const QStringList& rfcs,
                                                  const QDate& periodo, const std::vector<TipoDoc>& tipos,
                                                  const MatchingService& matching, const Progreso& progreso,
                                                  const Cancelado& cancelado) {
    if (!periodo.isValid() || tipos.empty()) return 0;
    const QDate inicio(periodo.year(), periodo.month(), 1);
    QStringList unicos;
    for (const QString& texto : rfcs)
        if (const auto rfc = normalizar_rfc(texto); rfc && !unicos.contains(*rfc)) unicos << *rfc;

    int tomados = 0;
    for (qsizetype n = 0; n < unicos.size(); ++n) {
        if (cancelado && cancelado()) break;
        const QString& rfc = unicos[n];
        if (progreso) progreso(int(n) + 1, int(unicos.size()), rfc);
        std::set<TipoDoc> faltan;
        for (TipoDoc t : tipos)
            if (descriptor(t).nombre_boveda && !resultado.documento(rfc, t)) faltan.insert(t);
        if (faltan.empty()) continue;

        for (const QString& carpeta : meses_anteriores(rfc, periodo)) {
            if (faltan.empty() || (cancelado && cancelado())) break;
            LoteParseado lote = matching.parsear_lote(MatchingService::listar_pdfs({carpeta}, false), {}, cancelado);
            // Only what this RFC's own text says is of this RFC, of a kind
            // still missing, issued before the batch's month.
            QList<DocumentoParseado> candidatos;
            std::map<QString, bool> de_cache;  // by digest
            for (size_t i = 0; i < size_t(lote.documentos.size()); ++i) {
                DocumentoParseado& d = lote.documentos[qsizetype(i)];
                const auto suyo = normalizar_rfc(d.rfc);
                if (!suyo || *suyo != rfc || !faltan.count(d.tipo) || !d.identificado_por_texto()) continue;
                if (!d.fecha_emision || !d.fecha_emision->isValid() || *d.fecha_emision >= inicio) continue;
                de_cache[d.hash_sha256] = i < lote.de_cache.size() && lote.de_cache[i];
                candidatos.append(std::move(d));
            }
            if (candidatos.isEmpty()) continue;
            // Several of one kind in a month (a numbered copy): the same
            // preference as everywhere else.
            const ResultadoEmparejamiento mes = MatchingService::agrupar(std::move(candidatos), {rfc});
            for (const auto& [tipo, doc] : mes.documentos_de(rfc)) {
                resultado.por_rfc[rfc][tipo] = doc;
                resultado.todos.append(doc);
                if (de_cache[doc.hash_sha256]) ++resultado.leidos_de_cache;
                resultado.de_meses_anteriores[rfc][tipo] =
                    QDate(doc.fecha_emision->year(), doc.fecha_emision->month(), 1);
                faltan.erase(tipo);
                ++tomados;
            }
        }
    }
    return tomados;
}

// ---------------------------------------------------------------- filing

ResultadoBoveda BovedaService::importar(const QStringList& origenes, bool mover, bool recursivo,
                                        const Progreso& progreso, const Cancelado& cancelado) {
    const QStringList rutas = MatchingService::listar_pdfs(origenes, recursivo);
    ResultadoBoveda r = archivar(rutas, mover, progreso, cancelado);
    reportar_ilegibles(origenes, recursivo, r);
    return r;
}

ResultadoBoveda BovedaService::reclasificar(const Progreso& progreso, const Cancelado& cancelado) {
    const QString raiz = preparar();
    const QStringList rutas = MatchingService::listar_pdfs({raiz}, true);
    ResultadoBoveda r = archivar(rutas, true, progreso, cancelado);
    reportar_ilegibles({raiz}, true, r);

    // Deepest first, so a folder emptied by removing its children goes too.
    QStringList carpetas;
    QDirIterator it(raiz, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) carpetas << it.next();
    std::sort(carpetas.begin(), carpetas.end(), [](const QString& a, const QString& b) {
        const auto pa = a.count(QLatin1Char('/')), pb = b.count(QLatin1Char('/'));
        return pa != pb ? pa > pb : a > b;
    });
    for (const QString& c : carpetas) QDir().rmdir(c);  // fails, as wanted, when not empty
    return r;
}

namespace {

// Something holds the name, a dangling link included.
bool ocupado(const QString& ruta) {
    std::error_code ec;
    return fs::symlink_status(a_fs(ruta), ec).type() != fs::file_type::not_found;
}

// The file at `ruta` holds exactly the bytes of `hash`; anything that cannot
// be read (a FIFO planted at that name, a dangling link) does not.
bool mismo_contenido(const QString& ruta, const QString& hash) {
    try {
        return hash_archivo(ruta) == hash;
    } catch (const ErrorLectura&) {
        return false;
    }
}

// The outcome of putting one document in its folder.
enum class Colocado { Guardado, Duplicado, EnSuLugar };

// Puts `origen` in `carpeta` under `base`.pdf or, when that name holds other
// content, the first free numbered name. A name is never replaced: it is
// taken atomically, so a file that another run puts there meanwhile is never
// overwritten. A copy is made into a temporary file in the target folder and
// then moved into place the same way; a failed write removes it.
class Colocador {
public:
    Colocador(const QString& origen, const QString& carpeta, const QString& base, const QString& hash, bool mover)
        : m_origen(origen),
          m_carpeta(carpeta),
          m_base(base),
          m_hash(hash),
          m_mover(mover),
          // A link is never moved into the vault: its target's content is filed.
          m_enlace(QFileInfo(origen).isSymLink()) {}
    ~Colocador() { archivos::descartar(m_temporal); }
    Colocador(const Colocador&) = delete;
    Colocador& operator=(const Colocador&) = delete;

    // The path used once Guardado.
    const QString& destino() const { return m_destino; }
    int numero() const { return m_numero; }

    // Throws ErrorArchivo with the reason when the file cannot be stored.
    Colocado colocar() {
        int reintentos_nombre = 0;
        for (int n = 1;; ++n) {
            m_destino =
                QDir(m_carpeta).filePath(n == 1 ? m_base + QStringLiteral(".pdf")
                                                : QStringLiteral("%1 (%2).pdf").arg(m_base, QString::number(n)));
            if (ocupado(m_destino)) {
                if (n > 1) continue;
                if (misma_ruta(real(m_origen), real(m_destino))) return Colocado::EnSuLugar;
                // A numbered copy already in its own folder stays put; otherwise it
                // would hop between two numbers on every re-filing.
                if (misma_ruta(QFileInfo(real(m_origen)).absolutePath(), real(m_carpeta)) &&
                    es_copia_numerada(QFileInfo(m_origen).fileName(), m_base))
                    return Colocado::EnSuLugar;
                if (mismo_contenido(m_destino, m_hash)) {
                    if (m_mover) QFile::remove(m_origen);
                    return Colocado::Duplicado;
                }
                continue;
            }
            if (tomar(m_destino)) {
                m_numero = n;
                return Colocado::Guardado;
            }
            // Taken by someone else since the check: look at it again, the
            // plain name for identical content included.
            if (n == 1 && ++reintentos_nombre < 3) n = 0;
        }
    }

private:
    // Takes the free name `destino`; false when it was taken meanwhile.
    bool tomar(const QString& destino) {
        if (m_mover && !m_enlace && m_temporal.isEmpty()) {
            try {
                return archivos::renombrar_sin_reemplazar(m_origen, destino);
            } catch (const archivos::ErrorArchivo& e) {
                if (e.errnum() != EXDEV) throw;
                // Another disk: copy, then remove the source below.
            }
        }
        if (m_temporal.isEmpty()) {
            QCryptographicHash h(QCryptographicHash::Sha256);
            m_temporal = archivos::copiar_a_temporal(m_origen, m_carpeta, &h);
            // The bytes stored must be the ones that were read and classified.
            if (QString::fromLatin1(h.result().toHex()) != m_hash)
                throw archivos::ErrorArchivo(archivos::ErrorArchivo::Tipo::Sistema,
                                             QStringLiteral("el archivo cambió mientras se guardaba"));
        }
        if (!archivos::renombrar_sin_reemplazar(m_temporal, destino)) return false;
        m_temporal.clear();
        if (m_mover && !QFile::remove(m_origen)) {
            // Do not leave the same document in two places.
            QFile::remove(destino);
            throw archivos::ErrorArchivo(archivos::ErrorArchivo::Tipo::Sistema,
                                         QStringLiteral("no se pudo quitar el archivo de origen"));
        }
        return true;
    }

    QString m_origen, m_carpeta, m_base, m_hash;
    bool m_mover;
    bool m_enlace;
    QString m_temporal;
    QString m_destino;
    int m_numero = 0;
};

}  // namespace

namespace {

// What a worker learned of one file before it is filed.
struct Lectura {
    bool existe = false;
    bool normal = false;
    DocumentoParseado doc;
    TextoPdf texto;                // kept to read the filed copy under its new name
    std::optional<QString> error;  // why it could not be read
};

Lectura leer_para_archivar(const QString& origen) {
    Lectura l;
    if (!QFileInfo::exists(origen)) return l;
    l.existe = true;
    // A FIFO or a device named "*.pdf" is never opened.
    if (!archivos::es_archivo_normal(origen)) return l;
    l.normal = true;
    try {
        l.doc = parsear_pdf(origen, std::nullopt, &l.texto);
    } catch (const ErrorLectura& e) {
        l.error = e.mensaje();
    }
    return l;
}

// The reading of the document that now lies at `ruta` in the vault, as the
// matching would make it there: the name it arrived with gave hints (an RFC,
// a kind) that the vault's name does not give.
DocumentoParseado leido_en_la_boveda(const Lectura& l, const QString& ruta) {
    return parsear_como(l.texto, l.doc.hash_sha256, ruta);
}

// Files one document that was read, or says why it was not. A document that
// ends in the vault (filed now, already there, or in its place) is appended
// to `en_boveda` as read at its place there.
void archivar_uno(const QDir& raiz, const QString& origen, const Lectura& l, bool mover, ResultadoBoveda& r,
                  QList<DocumentoParseado>& en_boveda) {
    if (!l.existe) return;
    ++r.leidos;
    if (!l.normal) {
        r.omitidos.append({origen, archivos::NO_ES_ARCHIVO_NORMAL});
        return;
    }
    // One file that cannot be read (vanished, unreadable) is reported and
    // the run goes on with the next.
    if (l.error) {
        r.omitidos.append({origen, *l.error});
        return;
    }
    const DocumentoParseado& doc = l.doc;

    // The folder names come only from a normalised RFC and the date, never
    // from other text of the PDF or from its file name.
    const auto rfc = normalizar_rfc(doc.rfc);
    const bool fecha = doc.fecha_emision && doc.fecha_emision->isValid();
    QString motivo;
    const char* const nombre_boveda = descriptor(doc.tipo).nombre_boveda;
    if (!nombre_boveda)
        motivo = QStringLiteral("No es una constancia ni una opinión de cumplimiento");
    else if (!rfc)
        motivo = QStringLiteral("No se pudo leer el RFC");
    else if (!fecha)
        motivo = QStringLiteral("No se pudo leer la fecha de emisión");
    if (!motivo.isEmpty()) {
        r.omitidos.append({origen, motivo});
        return;
    }

    const QString mes = etiqueta_mes(*doc.fecha_emision);
    const QString carpeta = raiz.filePath(*rfc + QLatin1Char('/') + mes);
    if (auto causa = crear_carpeta(carpeta)) throw error_carpeta(carpeta, *causa);
    const QString base = QString::fromUtf8(nombre_boveda);

    Colocador colocador(origen, carpeta, base, doc.hash_sha256, mover);
    Colocado hecho;
    try {
        hecho = colocador.colocar();
    } catch (const archivos::ErrorArchivo& e) {
        r.omitidos.append({origen, QStringLiteral("No se pudo guardar: ") + e.mensaje()});
        return;
    }
    if (hecho == Colocado::EnSuLugar) {
        en_boveda.append(leido_en_la_boveda(l, origen));
        return;
    }
    en_boveda.append(leido_en_la_boveda(l, colocador.destino()));
    if (hecho == Colocado::Duplicado) {
        ++r.duplicados;
        return;
    }
    if (colocador.numero() > 1)
        r.conflictos.append({colocador.destino(), QStringLiteral("Ya había otro %1 de %2 en %3 con "
                                                                 "distinto contenido.")
                                                      .arg(base, *rfc, mes)});
    ++r.guardados;
    ++r.por_tipo[doc.tipo];
    r.rfcs.insert(*rfc);
    for (const QString& aviso : doc.avisos)
        if (aviso.contains(QLatin1String("pero el documento es de")))
            r.avisos.append({QFileInfo(origen).fileName(), aviso});
}

// Every document that ends in the vault is left in the parse cache as read
// at its place there, so that the wizard reading the vault takes it from the
// cache instead of reading the PDF again.
void guardar_en_cache(const QList<DocumentoParseado>& documentos) {
    if (documentos.isEmpty()) return;
    // One short unit of work at the end, not one held open during the whole
    // run. The cache only spares reading these files again: when it cannot be
    // written the files are filed all the same, and the wizard reads them.
    try {
        session_scope([&](Sesion& s) {
            DocumentoRepo repo(s);
            for (const DocumentoParseado& d : documentos) repo.guardar_parseado(d);
        });
    } catch (const std::exception& e) {
        log::warning(LOG, QStringLiteral("No se guardo la lectura de %1 documento(s) en la cache: %2")
                              .arg(QString::number(documentos.size()), mensaje_de(e)));
    }
}

}  // namespace

ResultadoBoveda BovedaService::archivar(const QStringList& rutas, bool mover, const Progreso& progreso,
                                        const Cancelado& cancelado) {
    ResultadoBoveda r;
    const QDir raiz(preparar());
    const int total = int(rutas.size());
    // The workers only read; the files are filed here, one after the other in
    // the order of the list, so names and conflicts come out as in a reading
    // one file at a time.
    std::vector<Lectura> lecturas(static_cast<size_t>(total));
    int hechos = 0;
    TareasEnOrden tareas;
    tareas.total = total;
    tareas.hilos = hilos_para(total, m_hilos);
    tareas.leer = [&](int i) { lecturas[size_t(i)] = leer_para_archivar(rutas[i]); };
    tareas.terminado = [&](int i) {
        if (progreso) progreso(++hechos, total, QFileInfo(rutas[i]).fileName());
    };
    QList<DocumentoParseado> en_boveda;
    tareas.entregar = [&](int i) {
        const Lectura l = std::exchange(lecturas[size_t(i)], Lectura{});
        archivar_uno(raiz, rutas[i], l, mover, r, en_boveda);
    };
    try {
        r.cancelado = ejecutar_en_orden(tareas, cancelado).cancelado;
    } catch (...) {
        // What was filed before the failure stays filed: its reading is kept too.
        guardar_en_cache(en_boveda);
        throw;
    }
    guardar_en_cache(en_boveda);
    if (r.guardados || r.duplicados || !r.conflictos.isEmpty()) log::info(LOG, r.resumen());
    return r;
}

}  // namespace tessivo
