#pragma once
// What the screen benchmarks share: an offscreen application with the
// program's theme on a temporary data folder with a fresh database, and a
// family of distinct valid RFCs.
#include "app/data/db.h"
#include "app/ui/tema.h"

#include <QApplication>
#include <QDate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tessivo::bench {

class EntornoPantalla {
public:
    EntornoPantalla(int& argc, char** argv) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("TESSIVO_HOME", m_dir.path().toLocal8Bit());
        m_app = std::make_unique<QApplication>(argc, argv);
        ui::tema::aplicar(*m_app);
        init_db(ruta(QStringLiteral("tessivo.db")));
    }
    QString ruta(const QString& relativa) const { return m_dir.filePath(relativa); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QApplication> m_app;
};

// RFC number i (from 0); the six digits are a date, so every one is valid.
inline QString rfc_bench(int i) {
    return QStringLiteral("BEN") + QDate(2000, 1, 1).addDays(i).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral("K%1").arg(i % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace tessivo::bench
