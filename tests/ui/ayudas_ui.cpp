#include "tests/ui/ayudas_ui.h"

#include "app/data/db.h"
#include "tests/support/pdf_fixture.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace tessivo::pruebas {

QString rfc_prueba(int i) { return QStringLiteral("PRU%1K%2").arg(260700 + i).arg(i % 100, 2, 10, QLatin1Char('0')); }

std::vector<FilaValidacion> filas_prueba(int n) {
    std::vector<FilaValidacion> r;
    for (int i = 1; i <= n; ++i) {
        FilaValidacion f;
        f.rfc = rfc_prueba(i);
        f.razon_social = QStringLiteral("Cliente %1").arg(i);
        f.correos = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
        r.push_back(f);
    }
    return r;
}

Plantilla plantilla_prueba() {
    Plantilla p;
    p.nombre = QStringLiteral("Mensual");
    p.asunto = QStringLiteral("Documentos {{ razon_social }}");
    p.cuerpo_html = QStringLiteral("<p>Hola</p>");
    return p;
}

QStringList escribir_pdfs(const QString& carpeta, int n) {
    QDir().mkpath(carpeta);
    static const TipoDoc TIPOS[] = {TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS,
                                    TipoDoc::OPINION_INFONAVIT};
    QStringList rutas;
    for (int i = 1; i <= n; ++i) {
        const QString ruta = QDir(carpeta).filePath(QStringLiteral("doc_%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        escribir_documento(ruta, TIPOS[(i - 1) % 4], rfc_prueba(i), QDate(2026, 7, 1 + (i % 20)), 1);
        rutas << ruta;
    }
    return rutas;
}

void impedir_nuevas_conexiones() {
    const QString ruta = get_engine()->ruta();
    QFile::remove(ruta);
    QDir().mkpath(ruta);
}

void asentar_hilo(QThread& hilo) {
    hilo.wait(30000);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace tessivo::pruebas
