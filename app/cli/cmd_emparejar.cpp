// tessivo-cli emparejar: reads folders and PDFs (through the parse cache of the
// data folder's database) and prints the documents chosen per RFC and kind.
#include "app/cli/cli.h"
#include "app/core/matching.h"
#include "app/data/db.h"

#include <nlohmann/json.hpp>

namespace tessivo::cli {
namespace {

using Json = nlohmann::ordered_json;

// Absent text becomes JSON null rather than "", so a consumer can tell missing apart from blank.
Json texto_o_nulo(const std::optional<QString>& t) { return t ? Json(t->toStdString()) : Json(nullptr); }

// An invalid date is reported as null, the same as a missing one.
Json fecha_o_nulo(const std::optional<QDate>& f) {
    return f && f->isValid() ? Json(f->toString(Qt::ISODate).toStdString()) : Json(nullptr);
}

// ordered_json keeps these keys in the order written; tipo, sentido and origen_rfc are emitted as
// their stored texts.
Json a_json(const DocumentoParseado& d) {
    Json avisos = Json::array();
    for (const QString& a : d.avisos) avisos.push_back(a.toStdString());
    return Json{{"ruta", d.ruta.toStdString()},
                {"archivo", d.nombre_archivo().toStdString()},
                {"hash_sha256", d.hash_sha256.toStdString()},
                {"tipo", texto(d.tipo).toStdString()},
                {"rfc", texto_o_nulo(d.rfc)},
                {"razon_social", texto_o_nulo(d.razon_social)},
                {"fecha_emision", fecha_o_nulo(d.fecha_emision)},
                {"fecha_vigencia", fecha_o_nulo(d.fecha_vigencia)},
                {"folio", texto_o_nulo(d.folio)},
                {"sentido", texto(d.sentido).toStdString()},
                {"paginas", d.paginas},
                {"origen_rfc", texto(d.origen_rfc).toStdString()},
                {"confianza", d.confianza()},
                {"avisos", avisos}};
}

const QString USO = QStringLiteral("emparejar [--sin-cache] [--rfc RFC]... RUTA...");

int ejecutar(const QStringList& args) {
    bool usar_cache = true;
    QStringList rfcs, rutas;
    // --rfc may be repeated and each value is collected; a trailing --rfc without a value, or any
    // other "--" word, is bad usage.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--sin-cache")) {
            usar_cache = false;
        } else if (a == QLatin1String("--rfc")) {
            if (i + 1 >= args.size()) return uso_incorrecto(USO);
            rfcs << args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return uso_incorrecto(USO);
        } else {
            rutas << a;
        }
    }
    // At least one path is required, so a command line with only flags exits with code 2.
    if (rutas.isEmpty()) return uso_incorrecto(USO);

    // Opened after the arguments are accepted, because the parse cache the service reads is kept
    // in this database.
    init_db();
    // --sin-cache turns the cache off; progress lines go through progreso, so stdout keeps only
    // the final JSON.
    const auto r =
        MatchingService(usar_cache).emparejar(rutas, true, rfcs, [](int pos, int total, const QString& archivo) {
            progreso(QStringLiteral("[%1/%2] %3").arg(pos).arg(total).arg(archivo));
        });

    Json por_rfc = Json::object();
    for (const auto& [rfc, docs] : r.por_rfc) {
        Json tipos = Json::object();
        // One chosen document per kind, keyed by the kind's stored text.
        for (const auto& [tipo, d] : docs) tipos[texto(tipo).toStdString()] = a_json(d);
        por_rfc[rfc.toStdString()] = tipos;
    }
    Json descartados = Json::array();
    for (const auto& d : r.descartados)
        descartados.push_back({{"motivo", d.motivo.toStdString()}, {"documento", a_json(d.documento)}});
    Json no_emparejados = Json::array();
    for (const auto& d : r.no_emparejados) no_emparejados.push_back(a_json(d));

    const Json salida_json{{"leidos", r.todos.size()},
                           {"leidos_de_cache", r.leidos_de_cache},
                           {"por_rfc", por_rfc},
                           {"descartados", descartados},
                           {"no_emparejados", no_emparejados}};
    salida(QByteArray::fromStdString(salida_json.dump(2)));
    return 0;
}

const Registro registro{{QStringLiteral("emparejar"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
