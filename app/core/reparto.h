#pragma once
// Free attachments: files the program cannot read travel to the recipient
// whose RFC or alias appears in their file name as a whole word (between the
// ends of the name and separators such as "_", "-", "." or a space): the
// alias TRA takes "07_TRA_AC_DIOT.pdf" but never "CONTRATO.pdf". A file that
// fits two recipients goes to neither; the user adds it by hand.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

// Shortest key (after normalising) that may identify a client.
inline constexpr int CLAVE_MINIMA = 3;

namespace reparto {
// Admitted extensions, lower case, in the order the file dialogs show them.
inline const QStringList EXTENSIONES{QStringLiteral(".pdf"), QStringLiteral(".xlsx"), QStringLiteral(".xls"),
                                     QStringLiteral(".csv"), QStringLiteral(".docx"), QStringLiteral(".doc"),
                                     QStringLiteral(".xml"), QStringLiteral(".zip"),  QStringLiteral(".png"),
                                     QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".txt")};

// Accents removed, upper case, only A-Z and 0-9 kept.
QString normalizar_nombre(const QString& texto);
}  // namespace reparto

struct Reparto {
    std::map<QString, QStringList> por_rfc;                 // RFC upper-cased -> files, in file order
    QStringList sin_dueno;                                  // admitted, matched nobody
    std::vector<std::pair<QString, QStringList>> ambiguos;  // file, candidate RFCs in recipient order
    QStringList descartados;                                // extension not admitted

    int asignados() const;
    QStringList de(const QString& rfc) const;
};

// The normalised RFC, then the normalised alias, each only when at least
// CLAVE_MINIMA long and not already a key.
QStringList claves_de(const QString& rfc, const std::optional<QString>& alias = std::nullopt);

// One (RFC, alias) per recipient, in recipient order.
Reparto repartir(const QStringList& archivos,
                 const std::vector<std::pair<QString, std::optional<QString>>>& destinatarios);

// Any records with `rfc` and `alias` text fields (Destinatario).
template <class Registro>
Reparto repartir(const QStringList& archivos, const std::vector<Registro>& destinatarios) {
    std::vector<std::pair<QString, std::optional<QString>>> pares;
    pares.reserve(destinatarios.size());
    for (const auto& d : destinatarios) pares.emplace_back(d.rfc, std::optional<QString>(d.alias));
    return repartir(archivos, pares);
}

// One sentence for the wizard's message area.
QString resumen(const Reparto& reparto, int total_destinatarios);

}  // namespace tessivo
