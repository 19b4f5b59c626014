#pragma once
// Test helpers shared by every test program.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

// GoogleTest shows a QString that differs as its text, not as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tessivo::pruebas {

// Points TESSIVO_HOME at a fresh temporary folder for the lifetime of the
// object and restores the previous value afterwards.
class CarpetaDatosTemporal {
public:
    CarpetaDatosTemporal();
    ~CarpetaDatosTemporal();
    CarpetaDatosTemporal(const CarpetaDatosTemporal&) = delete;
    CarpetaDatosTemporal& operator=(const CarpetaDatosTemporal&) = delete;

    QString ruta() const { return m_dir.path(); }
    QString ruta(const QString& relativa) const { return m_dir.filePath(relativa); }

private:
    QTemporaryDir m_dir;
    QByteArray m_anterior;
    bool m_habia = false;
};

// Fixture: each test gets its own data folder.
class ConDatos : public ::testing::Test {
protected:
    CarpetaDatosTemporal m_datos;
};

QString dir_fuente();    // the repository's root
QString dir_binarios();  // the build tree's root
// The folder of real public documents, or empty when it is not there.
QString dir_fixtures_reales();
// /usr/bin/python3 (Debian's, which sees python3-openpyxl and aiosmtpd).
QString python_del_sistema();
// Writes `bytes` to `ruta` (a failure fails the current test); returns `ruta`.
QString escribir_archivo(const QString& ruta, const QByteArray& bytes);

}  // namespace tessivo::pruebas

// Skips the current test with a message when the real documents are absent.
#define TESSIVO_REQUIERE_FIXTURES_REALES()                                                         \
    do {                                                                                           \
        if (::tessivo::pruebas::dir_fixtures_reales().isEmpty())                                   \
            GTEST_SKIP() << "No estan los documentos reales (../shared/fixtures/real); se omite."; \
    } while (0)
