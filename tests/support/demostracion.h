#pragma once
// Demonstration content for screenshots and interface tests: a catalogue of a
// dozen clients, the SMTP settings of a firm, a vault holding fixture PDFs of
// the four kinds and three batches of history with sent, failed and skipped
// items. Works on the current data folder, whose database must already be
// prepared (preparar_datos seeds the factory templates).
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tessivo::pruebas {

struct ClienteDemo {
    QString rfc;
    QString razon_social;
    QString alias;
    QString correo;
};

// The catalogue, in the order it is created.
const std::vector<ClienteDemo>& clientes_demostracion();

struct Demostracion {
    QString boveda;                   // the vault root, stored as the vault's location
    QString descargas;                // where the PDFs were written before filing
    std::vector<std::int64_t> lotes;  // history ids, oldest first
};

// Fills the current database and writes the PDFs under `carpeta`. The vault's
// documents are issued in `mes` (its first day is enough).
Demostracion llenar_demostracion(const QString& carpeta, const QDate& mes = QDate::currentDate());

}  // namespace tessivo::pruebas
