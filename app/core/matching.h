#pragma once
// Turns folders and loose PDFs into the best document of each kind for each
// RFC. Documents are matched by the RFC read from their content; the parse
// cache (keyed by the file's SHA-256) spares reading a PDF seen before.
#include "app/documento.h"
#include "app/domain.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tessivo {

// A document that lost to a better one of the same RFC and kind.
struct DocumentoDescartado {
    DocumentoParseado documento;
    QString motivo;
};

struct ResultadoEmparejamiento {
    // Chosen document per RFC and kind; only RFCs with at least one chosen document.
    std::map<QString, std::map<TipoDoc, DocumentoParseado>> por_rfc;
    // Documents that lost to a more recent one of the same RFC and kind.
    QList<DocumentoDescartado> descartados;
    // Without RFC, of unknown kind, or with an RFC outside the expected ones.
    QList<DocumentoParseado> no_emparejados;
    // Every document read, in processing order, carrying the same warnings as
    // its copy in one of the three collections above.
    QList<DocumentoParseado> todos;
    int leidos_de_cache = 0;
    // Chosen documents that come from a month before the batch's, because
    // the vault had none of that kind for the RFC in the batch's month: RFC
    // -> kind -> first day of the month the document is from.
    std::map<QString, std::map<TipoDoc, QDate>> de_meses_anteriores;

    // Chosen documents of an RFC (looked up upper-cased); empty when none.
    std::map<TipoDoc, DocumentoParseado> documentos_de(const QString& rfc) const;
    std::optional<DocumentoParseado> documento(const QString& rfc, TipoDoc tipo) const;
    std::set<QString> rfcs() const;
    // The month an earlier month's document is from; absent for the others.
    std::optional<QDate> mes_anterior(const QString& rfc, TipoDoc tipo) const;
};

// Documents read by one batch run and how many of them came from the cache.
struct LoteParseado {
    QList<DocumentoParseado> documentos;
    int leidos_de_cache = 0;
    // Parallel to `documentos`: whether each came from the cache.
    std::vector<bool> de_cache;
};

class MatchingService {
public:
    // usar_cache false: nothing is looked up in the cache, but every document
    // read is still written to it (the "reprocess" option).
    explicit MatchingService(bool usar_cache = true);

    bool usar_cache() const { return m_usar_cache; }

    // Workers that read PDFs at once: 0 (the default) is one per processor;
    // 1 reads them one after the other on the calling thread. The result is
    // the same either way.
    void fijar_hilos(int hilos) { m_hilos = hilos; }
    int hilos() const { return m_hilos; }

    // PDF paths of the given folders and files, each real file once (the first
    // spelling met is kept); folders are listed in path order.
    static QStringList listar_pdfs(const QStringList& origenes, bool recursivo = true);

    // Hashes and reads each path (or takes it from the cache) inside one unit
    // of work. Only database failures throw; unreadable files become records
    // with a warning. Cancellation returns what was done so far, in the order
    // of the list (each worker first finishes the file in hand). Progress
    // counts files as they are done.
    LoteParseado parsear_lote(const QStringList& rutas, const Progreso& progreso = {},
                              const Cancelado& cancelado = {}) const;

    // listar_pdfs, parsear_lote, agrupar. An empty rfcs_esperados means no filter.
    ResultadoEmparejamiento emparejar(const QStringList& origenes, bool recursivo = true,
                                      const QStringList& rfcs_esperados = {}, const Progreso& progreso = {},
                                      const Cancelado& cancelado = {}) const;

    // Groups by RFC and kind keeping the best of each; the rest is reported.
    // Taken by value: a list moved in is grouped in place, without a copy.
    static ResultadoEmparejamiento agrupar(QList<DocumentoParseado> documentos, const QStringList& rfcs_esperados = {},
                                           int leidos_de_cache = 0);

private:
    bool m_usar_cache = true;
    int m_hilos = 0;
};

}  // namespace tessivo
