#include "app/core/matching.h"

#include "app/data/db.h"
#include "app/data/modelos.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/parsing/clasificador.h"
#include "app/parsing/lectura_paralela.h"
#include "app/texto/texto.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <vector>

namespace tessivo {

// ---------------------------------------------------------------- result

std::map<TipoDoc, DocumentoParseado> ResultadoEmparejamiento::documentos_de(const QString& rfc) const {
    auto it = por_rfc.find(rfc.toUpper());
    if (it == por_rfc.end()) return {};
    return it->second;
}

std::optional<DocumentoParseado> ResultadoEmparejamiento::documento(const QString& rfc, TipoDoc tipo) const {
    auto it = por_rfc.find(rfc.toUpper());
    if (it == por_rfc.end()) return std::nullopt;
    auto jt = it->second.find(tipo);
    if (jt == it->second.end()) return std::nullopt;
    return jt->second;
}

std::optional<QDate> ResultadoEmparejamiento::mes_anterior(const QString& rfc, TipoDoc tipo) const {
    auto it = de_meses_anteriores.find(rfc.toUpper());
    if (it == de_meses_anteriores.end()) return std::nullopt;
    auto jt = it->second.find(tipo);
    if (jt == it->second.end()) return std::nullopt;
    return jt->second;
}

std::set<QString> ResultadoEmparejamiento::rfcs() const {
    std::set<QString> r;
    for (const auto& [rfc, docs] : por_rfc) r.insert(rfc);
    return r;
}

// ---------------------------------------------------------------- listing

namespace {

bool es_pdf(const QString& nombre) { return nombre.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

// Path order of the platform: Windows compares paths without regard to case.
bool antes_en_orden_de_rutas(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
#endif
    return a < b;
}

QList<QFileInfo> pdfs_de_carpeta(const QString& carpeta, bool recursivo) {
    QList<QFileInfo> r;
    QDirIterator it(carpeta, QDir::Files | QDir::Hidden | QDir::System,
                    recursivo ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        if (es_pdf(it.fileName())) r << it.fileInfo();
    }
    std::sort(r.begin(), r.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return antes_en_orden_de_rutas(a.filePath(), b.filePath());
    });
    return r;
}

// Absolute real path of a file. Resolving every file costs a system call per
// path component, so the folder is resolved once and only links are
// resolved one by one.
class ResolutorRutas {
public:
    QString real(const QFileInfo& fi) {
        QString r;
        if (fi.isSymLink()) {
            r = fi.canonicalFilePath();
        } else {
            // Keyed by the folder as written: making it absolute is itself
            // string work, done once per folder instead of once per file.
            const QString dir = fi.path();
            auto it = m_carpetas.find(dir);
            if (it == m_carpetas.end()) {
                const QString absoluta = fi.absolutePath();
                QString c = QFileInfo(absoluta).canonicalFilePath();
                it = m_carpetas.emplace(dir, c.isEmpty() ? absoluta : c).first;
            }
            r = it->second + QLatin1Char('/') + fi.fileName();
        }
        if (r.isEmpty()) r = fi.absoluteFilePath();
#ifdef Q_OS_WIN
        r = r.toLower();
#endif
        return r;
    }

private:
    std::map<QString, QString> m_carpetas;
};

}  // namespace

QStringList MatchingService::listar_pdfs(const QStringList& origenes, bool recursivo) {
    std::vector<QList<QFileInfo>> por_origen;
    for (const QString& origen : origenes) {
        if (origen.isEmpty()) continue;
        const QFileInfo fi(origen);
        if (fi.isDir()) {
            por_origen.push_back(pdfs_de_carpeta(origen, recursivo));
        } else if (fi.isFile() && es_pdf(fi.fileName())) {
            por_origen.push_back({fi});
        }
    }
    QStringList r;
    // One walk of one folder meets every file once unless a link leads back
    // to one: without links there is nothing to resolve.
    const auto es_enlace = [](const QFileInfo& fi) { return fi.isSymLink(); };
    if (por_origen.size() == 1 && std::none_of(por_origen[0].begin(), por_origen[0].end(), es_enlace)) {
        r.reserve(por_origen[0].size());
        for (const QFileInfo& fi : por_origen[0]) r << fi.filePath();
        return r;
    }
    std::set<QString> vistos;
    ResolutorRutas resolutor;
    for (const auto& archivos : por_origen)
        for (const QFileInfo& fi : archivos)
            if (vistos.insert(resolutor.real(fi)).second) r << fi.filePath();
    return r;
}

// ---------------------------------------------------------------- grouping

namespace {

QString fecha_corta(const std::optional<QDate>& f) {
    if (!f || !f->isValid()) return QStringLiteral("sin fecha");
    return f->toString(QStringLiteral("dd/MM/yyyy"));
}

// True when a is a better candidate than b (strictly).
bool mejor_que(const DocumentoParseado& a, const DocumentoParseado& b) {
    const bool fa = a.fecha_emision && a.fecha_emision->isValid();
    const bool fb = b.fecha_emision && b.fecha_emision->isValid();
    if (fa != fb) return fa;
    if (fa && *a.fecha_emision != *b.fecha_emision) return *a.fecha_emision > *b.fecha_emision;
    if (a.confianza() != b.confianza()) return a.confianza() > b.confianza();
    const bool pa = a.sentido == Sentido::POSITIVO;
    const bool pb = b.sentido == Sentido::POSITIVO;
    if (pa != pb) return pa;
    const QString na = a.nombre_archivo();
    const QString nb = b.nombre_archivo();
    if (na != nb) return na > nb;
    return false;
}

}  // namespace

ResultadoEmparejamiento MatchingService::agrupar(QList<DocumentoParseado> documentos, const QStringList& rfcs_esperados,
                                                 int leidos_de_cache) {
    ResultadoEmparejamiento r;
    r.todos = std::move(documentos);
    r.leidos_de_cache = leidos_de_cache;

    std::set<QString> esperados;
    for (const QString& rfc : rfcs_esperados) esperados.insert(rfc.trimmed().toUpper());
    const bool filtrar = !esperados.empty();

    // Candidates by RFC (in order of first appearance) and kind, as indices into todos.
    std::vector<QString> orden_rfcs;
    std::map<QString, std::map<TipoDoc, std::vector<qsizetype>>> candidatos;
    std::vector<qsizetype> sin_pareja;

    for (qsizetype i = 0; i < r.todos.size(); ++i) {
        DocumentoParseado& d = r.todos[i];
        const QString rfc = d.rfc ? d.rfc->toUpper() : QString();
        if (rfc.isEmpty() || d.tipo == TipoDoc::DESCONOCIDO) {
            sin_pareja.push_back(i);
            continue;
        }
        if (filtrar && !esperados.count(rfc)) {
            d.avisos << QStringLiteral("El RFC no está entre los destinatarios de esta corrida.");
            sin_pareja.push_back(i);
            continue;
        }
        auto [it, nuevo] = candidatos.try_emplace(rfc);
        if (nuevo) orden_rfcs.push_back(rfc);
        it->second[d.tipo].push_back(i);
    }

    for (const QString& rfc : orden_rfcs) {
        for (auto& [tipo, indices] : candidatos[rfc]) {
            if (indices.size() > 1)
                std::stable_sort(indices.begin(), indices.end(),
                                 [&](qsizetype a, qsizetype b) { return mejor_que(r.todos[a], r.todos[b]); });
            DocumentoParseado& ganador = r.todos[indices.front()];
            if (indices.size() > 1) {
                const QString motivo = QStringLiteral("Se prefirió %1 (%2) por ser más reciente.")
                                           .arg(ganador.nombre_archivo(), fecha_corta(ganador.fecha_emision));
                for (size_t k = 1; k < indices.size(); ++k) r.todos[indices[k]].avisos << motivo;
                ganador.avisos << QStringLiteral(
                                      "Había %1 documentos de este tipo para el RFC; se tomó el "
                                      "más reciente.")
                                      .arg(indices.size());
                for (size_t k = 1; k < indices.size(); ++k) r.descartados.append({r.todos[indices[k]], motivo});
            }
            r.por_rfc[rfc][tipo] = ganador;
        }
    }
    for (qsizetype i : sin_pareja) r.no_emparejados.append(r.todos[i]);
    return r;
}

// ---------------------------------------------------------------- reading

MatchingService::MatchingService(bool usar_cache) : m_usar_cache(usar_cache) {}

ResultadoEmparejamiento MatchingService::emparejar(const QStringList& origenes, bool recursivo,
                                                   const QStringList& rfcs_esperados, const Progreso& progreso,
                                                   const Cancelado& cancelado) const {
    const QStringList rutas = listar_pdfs(origenes, recursivo);
    LoteParseado lote = parsear_lote(rutas, progreso, cancelado);
    return agrupar(std::move(lote.documentos), rfcs_esperados, lote.leidos_de_cache);
}

LoteParseado MatchingService::parsear_lote(const QStringList& rutas, const Progreso& progreso,
                                           const Cancelado& cancelado) const {
    const int total = int(rutas.size());
    const int hilos = hilos_para(total, m_hilos);

    // Digests first, on every worker, so the cache is asked about the whole
    // list before any file is read.
    std::vector<QString> hashes(static_cast<size_t>(total)), errores(static_cast<size_t>(total));
    {
        TareasEnOrden t;
        t.total = total;
        t.hilos = hilos;
        t.leer = [&](int i) {
            try {
                hashes[size_t(i)] = hash_archivo(rutas[i]);
            } catch (const std::exception& e) {
                errores[size_t(i)] = mensaje_de(e);
            }
        };
        if (ejecutar_en_orden(t, cancelado).cancelado) return {};
    }

    // One unit of work for the whole list: a database failure undoes every
    // row written by this run and reaches the caller. Only this thread
    // touches the database, and it writes the rows in the order of the list.
    return session_scope([&](Sesion& s) {
        DocumentoRepo repo(s);
        LoteParseado lote;
        lote.documentos.reserve(total);
        lote.de_cache.reserve(size_t(total));

        std::vector<std::optional<DocumentoParseado>> leidos =
            m_usar_cache ? repo.parseados_por_hash(QStringList(hashes.begin(), hashes.end()), rutas)
                         : std::vector<std::optional<DocumentoParseado>>(size_t(total));

        // What the workers read: each file missing from the cache, once per
        // content when the cache is used (a second copy is then taken from
        // the row the first one wrote, as a file seen before would be).
        std::vector<int> a_leer;
        {
            std::set<QString> vistos;
            for (int i = 0; i < total; ++i) {
                const QString& h = hashes[size_t(i)];
                if (h.isEmpty() || leidos[size_t(i)]) continue;
                if (m_usar_cache && !vistos.insert(h).second) continue;
                a_leer.push_back(i);
            }
        }

        // A cancel stops before the next file, whether it comes from the
        // cache or from a worker; what is returned is the list up to there.
        struct Parada {};
        int hechos = 0;
        const auto avanzar = [&](int i) {
            if (progreso) progreso(++hechos, total, QFileInfo(rutas[i]).fileName());
        };
        int siguiente = 0;  // next file of the list to take, in order
        // Takes, in order, the files before `hasta` that needed no reading.
        const auto tomar_hasta = [&](int hasta) {
            for (; siguiente < hasta; ++siguiente) {
                if (cancelado && cancelado()) throw Parada{};
                const int i = siguiente;
                const QString& ruta = rutas[i];
                avanzar(i);
                if (hashes[size_t(i)].isEmpty()) {
                    DocumentoParseado d;
                    d.ruta = ruta;
                    d.avisos << QStringLiteral("No se pudo abrir el archivo: ") + errores[size_t(i)];
                    lote.documentos.append(std::move(d));
                    lote.de_cache.push_back(false);
                    continue;
                }
                // A hit never opens the file again, not even when the stored
                // parse had failed: only reprocessing or clearing the cache does.
                auto& leido = leidos[size_t(i)];
                if (!leido) leido = repo.parseado_por_hash(hashes[size_t(i)], ruta);
                if (leido) {
                    lote.documentos.append(std::move(*leido));
                    lote.de_cache.push_back(true);
                    leido.reset();
                    ++lote.leidos_de_cache;
                    continue;
                }
                DocumentoParseado d = parsear_pdf(ruta, hashes[size_t(i)]);
                repo.guardar_parseado(d);
                lote.documentos.append(std::move(d));
                lote.de_cache.push_back(false);
            }
        };

        std::vector<std::optional<DocumentoParseado>> parseados(a_leer.size());
        TareasEnOrden t;
        t.total = int(a_leer.size());
        t.hilos = hilos_para(t.total, hilos);
        t.leer = [&](int k) {
            const int i = a_leer[size_t(k)];
            parseados[size_t(k)] = parsear_pdf(rutas[i], hashes[size_t(i)]);
        };
        t.terminado = [&](int k) { avanzar(a_leer[size_t(k)]); };
        t.entregar = [&](int k) {
            const int i = a_leer[size_t(k)];
            tomar_hasta(i);
            auto& d = parseados[size_t(k)];
            repo.guardar_parseado(*d);
            lote.documentos.append(std::move(*d));
            lote.de_cache.push_back(false);
            d.reset();
            siguiente = i + 1;
        };
        try {
            if (!ejecutar_en_orden(t, cancelado).cancelado) tomar_hasta(total);
        } catch (const Parada&) {}
        return lote;
    });
}

}  // namespace tessivo
