#include "app/core/reparto.h"

#include "app/texto/texto.h"

#include <QFileInfo>

#include <vector>

namespace tessivo {

namespace reparto {
QString normalizar_nombre(const QString& texto) {
    const QString mayus = quitar_acentos(texto).toUpper();
    QString r;
    r.reserve(mayus.size());
    for (QChar c : mayus)
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            r += c;
    return r;
}
}  // namespace reparto

namespace {

// A file name normalised piece by piece. The name is cut at every character
// that is neither a letter, a digit nor a combining mark ("_", "-", ".",
// spaces, brackets...), and a key counts only when it covers whole pieces:
// "TRA" is in "07_TRA_AC" but not in "CONTRATO" nor in "TRAMITE". A key may
// still span several pieces, so an RFC written "TRA-090821-4M1" is found.
class NombreEnPiezas {
public:
    explicit NombreEnPiezas(const QString& nombre) {
        m_frontera.push_back(true);
        QString pieza;
        auto cerrar = [&] {
            const QString n = reparto::normalizar_nombre(pieza);
            pieza.clear();
            if (n.isEmpty()) return;
            m_normal += n;
            m_frontera.resize(size_t(m_normal.size()) + 1, false);
            m_frontera.back() = true;
        };
        for (QChar c : nombre) {
            if (c.isLetterOrNumber() || c.isMark())
                pieza += c;
            else
                cerrar();
        }
        cerrar();
    }

    bool contiene(const QString& clave) const {
        if (clave.isEmpty()) return false;
        for (qsizetype p = m_normal.indexOf(clave); p >= 0; p = m_normal.indexOf(clave, p + 1))
            if (m_frontera[size_t(p)] && m_frontera[size_t(p + clave.size())]) return true;
        return false;
    }

private:
    QString m_normal;
    std::vector<bool> m_frontera;  // one per position of m_normal and its end: a piece starts or ends here
};

}  // namespace

int Reparto::asignados() const {
    int n = 0;
    for (const auto& [rfc, archivos] : por_rfc) n += int(archivos.size());
    return n;
}

QStringList Reparto::de(const QString& rfc) const {
    auto it = por_rfc.find(rfc.toUpper());
    return it != por_rfc.end() ? it->second : QStringList{};
}

QStringList claves_de(const QString& rfc, const std::optional<QString>& alias) {
    QStringList claves;
    auto agregar = [&](const QString& texto) {
        const QString k = reparto::normalizar_nombre(texto);
        if (k.size() >= CLAVE_MINIMA && !claves.contains(k)) claves << k;
    };
    agregar(rfc);
    if (alias) agregar(*alias);
    return claves;
}

Reparto repartir(const QStringList& archivos,
                 const std::vector<std::pair<QString, std::optional<QString>>>& destinatarios) {
    std::vector<std::pair<QString, QStringList>> tabla;
    for (const auto& [rfc, alias] : destinatarios) {
        if (rfc.trimmed().isEmpty()) continue;
        tabla.emplace_back(rfc.toUpper(), claves_de(rfc, alias));
    }
    Reparto r;
    for (const QString& archivo : archivos) {
        const QString nombre = QFileInfo(archivo).fileName();
        const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
        const QString extension = punto < 0 ? QString() : nombre.mid(punto).toLower();
        if (!reparto::EXTENSIONES.contains(extension)) {
            r.descartados << archivo;
            continue;
        }
        const NombreEnPiezas normal(nombre.left(punto));
        QStringList duenos;
        for (const auto& [rfc, claves] : tabla) {
            if (duenos.contains(rfc)) continue;  // the same recipient listed twice is still one owner
            for (const QString& k : claves)
                if (normal.contiene(k)) {
                    duenos << rfc;
                    break;
                }
        }
        if (duenos.size() == 1)
            r.por_rfc[duenos.first()] << archivo;
        else if (duenos.isEmpty())
            r.sin_dueno << archivo;
        else
            r.ambiguos.emplace_back(archivo, duenos);
    }
    return r;
}

QString resumen(const Reparto& reparto, int total_destinatarios) {
    QStringList frases;
    frases << QStringLiteral("%1 archivo(s) repartidos entre %2 de %3 destinatario(s).")
                  .arg(reparto.asignados())
                  .arg(reparto.por_rfc.size())
                  .arg(total_destinatarios);
    if (!reparto.ambiguos.empty())
        frases << QStringLiteral("%1 coinciden con más de un cliente y no se asignaron; agréguelos a mano.")
                      .arg(reparto.ambiguos.size());
    if (!reparto.sin_dueno.isEmpty())
        frases << QStringLiteral("%1 no casaron con ningún RFC ni alias.").arg(reparto.sin_dueno.size());
    if (!reparto.descartados.isEmpty())
        frases << QStringLiteral("%1 con extensión no admitida.").arg(reparto.descartados.size());
    return frases.join(QLatin1Char(' '));
}

}  // namespace tessivo
