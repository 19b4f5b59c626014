#include "app/core/reparto.h"

#include "app/texto/texto.h"

#include <QFileInfo>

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
} // namespace reparto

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
        const QString normal = reparto::normalizar_nombre(nombre.left(punto));
        QStringList duenos;
        for (const auto& [rfc, claves] : tabla) {
            if (duenos.contains(rfc)) continue;  // the same recipient listed twice is still one owner
            for (const QString& k : claves)
                if (normal.contains(k)) {
                    duenos << rfc;
                    break;
                }
        }
        if (duenos.size() == 1) r.por_rfc[duenos.first()] << archivo;
        else if (duenos.isEmpty()) r.sin_dueno << archivo;
        else r.ambiguos.emplace_back(archivo, duenos);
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
        frases << QStringLiteral("%1 coinciden con mas de un cliente y no se asignaron; agreguelos a mano.")
                      .arg(reparto.ambiguos.size());
    if (!reparto.sin_dueno.isEmpty())
        frases << QStringLiteral("%1 no casaron con ningun RFC ni alias.").arg(reparto.sin_dueno.size());
    if (!reparto.descartados.isEmpty())
        frases << QStringLiteral("%1 con extension no admitida.").arg(reparto.descartados.size());
    return frases.join(QLatin1Char(' '));
}

} // namespace tessivo
