// Vault screen on a real vault folder and fixture PDFs: imports that copy and
// that move (compared by SHA-256 sets), a duplicate and a conflict, a paper
// that is no document, the busy state and cancelling a run, the hints of an
// empty vault and of loose files, the filter, changing the root and opening
// an item.
#include "app/core/boveda.h"
#include "app/core/inicio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/trabajadores/worker_boveda.h"
#include "app/ui/vista_boveda.h"
#include "app/ui/widgets.h"
#include "tests/support/entorno.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/gui/escritorio_prueba.h"
#include "tests/support/pdf_fixture.h"
#include "tests/ui/ayudas_ui.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

const QString ORL = QStringLiteral("ORL0505057K2");
const QString MOV = QStringLiteral("MOVL820314JT5");
const QDate JULIO(2026, 7, 1);
const QString MES_JULIO = QStringLiteral("2026-07 JULIO");
const QString NO_ES_DOCUMENTO = QStringLiteral("No es una constancia ni una opinión de cumplimiento");

// Digest -> how many files under `carpeta` (at any depth) have that content.
std::map<QByteArray, int> huellas(const QString& carpeta) {
    std::map<QByteArray, int> r;
    QDirIterator it(carpeta, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++r[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)];
    }
    return r;
}

std::map<QByteArray, int> unir(std::map<QByteArray, int> a, const std::map<QByteArray, int>& b) {
    for (const auto& [h, n] : b) a[h] += n;
    return a;
}

// A top-level item's children as "text | state" lines.
QStringList hijos(const QTreeWidgetItem* item) {
    QStringList r;
    for (int i = 0; i < item->childCount(); ++i)
        r << item->child(i)->text(0) + QStringLiteral(" | ") + item->child(i)->text(1);
    return r;
}

QTreeWidgetItem* rfc_en_arbol(const VistaBoveda& v, const QString& rfc) {
    for (int i = 0; i < v.arbol()->topLevelItemCount(); ++i)
        if (v.arbol()->topLevelItem(i)->data(0, VistaBoveda::ROL_RFC).toString() == rfc)
            return v.arbol()->topLevelItem(i);
    return nullptr;
}

// Report sections as "title" -> child lines.
std::map<QString, QStringList> secciones(const VistaBoveda& v) {
    std::map<QString, QStringList> r;
    for (int i = 0; i < v.reporte()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* s = v.reporte()->topLevelItem(i);
        QStringList lineas;
        for (int j = 0; j < s->childCount(); ++j) lineas << s->child(j)->text(0);
        r[s->text(0)] = lineas;
    }
    return r;
}

bool esperar_fin(const VistaBoveda& v) {
    return esperar_hasta([&] { return v.worker() == nullptr; });
}

class VistaBovedaPrueba : public ConDatos {
protected:
    void SetUp() override {
        preparar_datos();
        m_raiz = m_datos.ruta(QStringLiteral("boveda"));
        BovedaService().fijar_ruta(m_raiz);
        m_descargas = m_datos.ruta(QStringLiteral("descargas"));
        QDir().mkpath(m_descargas + QStringLiteral("/marzo"));
    }
    QString descarga(const QString& nombre) const { return QDir(m_descargas).filePath(nombre); }

    QString m_raiz;
    QString m_descargas;
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(VistaBovedaPrueba, ImportarCopiandoOMoviendoDejaCadaPdfUnaSolaVez) {
    for (const bool mover : {false, true}) {
        SCOPED_TRACE(mover ? "mover" : "copiar");
        QDir(m_raiz).removeRecursively();
        QDir(m_descargas).removeRecursively();
        QDir().mkpath(m_descargas + QStringLiteral("/marzo"));
        escribir_documento(descarga(QStringLiteral("csf.pdf")), TipoDoc::CSF, ORL, JULIO, 1);
        escribir_documento(descarga(QStringLiteral("opinion.pdf")), TipoDoc::OPINION_SAT, ORL, JULIO.addDays(3), 1);
        // A sub-folder is read too.
        escribir_documento(descarga(QStringLiteral("marzo/imss.pdf")), TipoDoc::OPINION_IMSS, MOV, QDate(2026, 3, 9),
                           1);
        escribir_documento(descarga(QStringLiteral("carta.pdf")), TipoDoc::DESCONOCIDO, ORL, JULIO, 1);
        const auto antes = huellas(m_descargas);
        ASSERT_EQ(antes.size(), 4u);

        VistaBoveda v;
        v.iniciar(QStringList{m_descargas}, mover);
        ASSERT_TRUE(esperar_fin(v));

        const auto en_boveda = huellas(m_raiz);
        const auto quedan = huellas(m_descargas);
        EXPECT_EQ(en_boveda.size(), 3u);
        for (const auto& [h, n] : en_boveda) EXPECT_EQ(n, 1);
        if (mover) {
            // The three documents left the downloads; the letter stayed.
            EXPECT_EQ(quedan.size(), 1u);
            EXPECT_TRUE(QFile::exists(descarga(QStringLiteral("carta.pdf"))));
            EXPECT_EQ(unir(en_boveda, quedan), antes);
        } else {
            EXPECT_EQ(quedan, antes);
            for (const auto& [h, n] : en_boveda) EXPECT_EQ(antes.count(h), 1u);
        }
        EXPECT_TRUE(QFile::exists(QDir(m_raiz).filePath(ORL + QLatin1Char('/') + MES_JULIO +
                                                        QStringLiteral("/Constancia de Situacion Fiscal (SAT).pdf"))));

        EXPECT_EQ(v.mensaje()->text(), QStringLiteral("3 documento(s) guardados, 1 descartados, 2 RFC."));
        EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
        const auto reporte = secciones(v);
        ASSERT_EQ(reporte.size(), 2u);
        EXPECT_EQ(reporte.at(QStringLiteral("Guardados por tipo (3)")).size(), 3);
        EXPECT_EQ(reporte.at(QStringLiteral("Descartados (1)")),
                  QStringList{QStringLiteral("carta.pdf — ") + NO_ES_DOCUMENTO});

        // Metrics and tree read again once the run ended.
        EXPECT_EQ(v.metrica_clientes()->valor()->text(), QStringLiteral("2"));
        EXPECT_EQ(v.metrica_periodos()->valor()->text(), QStringLiteral("2"));
        EXPECT_EQ(v.metrica_documentos()->valor()->text(), QStringLiteral("3"));
        EXPECT_TRUE(v.metrica_espacio()->valor()->text().endsWith(QStringLiteral(" MB")));
        QTreeWidgetItem* orl = rfc_en_arbol(v, ORL);
        ASSERT_NE(orl, nullptr);
        EXPECT_EQ(orl->text(1), QStringLiteral("2 documento(s)"));
        EXPECT_EQ(hijos(orl), QStringList{MES_JULIO + QStringLiteral(" | falta Op. IMSS, Op. INFONAVIT")});
        EXPECT_EQ(orl->child(0)->child(0)->text(1).right(3), QStringLiteral(" KB"));
        EXPECT_EQ(orl->child(0)->child(0)->data(0, VistaBoveda::ROL_RUTA).toString(),
                  QDir(m_raiz).filePath(ORL + QLatin1Char('/') + MES_JULIO +
                                        QStringLiteral("/Constancia de Situacion Fiscal (SAT).pdf")));
    }
}

TEST_F(VistaBovedaPrueba, DuplicadoYConflictoSeReportanYSeGuardanLosDos) {
    escribir_documento(descarga(QStringLiteral("csf.pdf")), TipoDoc::CSF, ORL, JULIO, 1);
    VistaBoveda v;
    v.iniciar(QStringList{descarga(QStringLiteral("csf.pdf"))});
    ASSERT_TRUE(esperar_fin(v));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::EXITO);

    // The same certificate again (a duplicate) and another one of the same
    // RFC and month with a different folio (a conflict).
    OpcionesCsf otra;
    otra.folio = QStringLiteral("11111111111");
    otra.paginas = 1;
    escribir_csf(descarga(QStringLiteral("marzo/csf-otra.pdf")), ORL, JULIO.addDays(5), otra);
    v.iniciar(QStringList{m_descargas});
    ASSERT_TRUE(esperar_fin(v));

    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("1 documento(s) guardados, 1 ya estaban, 1 con nombre repetido, 1 RFC."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    const auto reporte = secciones(v);
    EXPECT_EQ(reporte.at(QStringLiteral("Ya estaban en la bóveda (1)")), QStringList{QStringLiteral("1 documento(s)")});
    const QStringList conflicto = reporte.at(QStringLiteral("Nombre repetido, se guardaron los dos (1)"));
    ASSERT_EQ(conflicto.size(), 1);
    EXPECT_EQ(conflicto.first(),
              QStringLiteral("Constancia de Situacion Fiscal (SAT) (2).pdf — Ya había otro Constancia "
                             "de Situacion Fiscal (SAT) de ORL0505057K2 en 2026-07 JULIO con distinto "
                             "contenido."));

    // The numbered copy is listed but does not make its kind present twice.
    QTreeWidgetItem* orl = rfc_en_arbol(v, ORL);
    ASSERT_NE(orl, nullptr);
    EXPECT_EQ(hijos(orl), QStringList{MES_JULIO + QStringLiteral(" | falta Op. SAT, Op. IMSS, Op. INFONAVIT")});
    EXPECT_EQ(hijos(orl->child(0)).size(), 2);

    // Nothing new and nothing refused: information, and the one duplicates line.
    v.iniciar(QStringList{descarga(QStringLiteral("csf.pdf"))});
    ASSERT_TRUE(esperar_fin(v));
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("0 documento(s) guardados, 1 ya estaban."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::INFO);
    EXPECT_EQ(secciones(v).size(), 1u);
}

TEST_F(VistaBovedaPrueba, DuranteUnaCorridaNoSeCambiaLaRaizNiSeReleeYCancelarLaDetiene) {
    const UnSoloHilo uno_a_la_vez;  // the cancel lands after an exact file
    escribir_documento(descarga(QStringLiteral("previo.pdf")), TipoDoc::CSF, MOV, JULIO, 1);
    VistaBoveda v;
    // Dropped papers that are not PDFs start nothing.
    const QString nota = escribir_archivo(descarga(QStringLiteral("nota.txt")), "x");
    ASSERT_TRUE(soltar_en(&v, {nota}));
    EXPECT_EQ(v.worker(), nullptr);
    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("No se importó nada. Se dejó fuera lo que no es un PDF ni una carpeta: «nota.txt»."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    // A dropped PDF is imported as if chosen with "Importar archivos...".
    ASSERT_TRUE(soltar_en(&v, {descarga(QStringLiteral("previo.pdf"))}));
    ASSERT_NE(v.worker(), nullptr);
    ASSERT_TRUE(esperar_fin(v));
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("1 documento(s) guardados, 1 RFC."));
    ASSERT_EQ(v.arbol()->topLevelItemCount(), 1);

    const QStringList pdfs = escribir_pdfs(m_datos.ruta(QStringLiteral("lote")), 8);
    v.iniciar(QStringList{m_datos.ruta(QStringLiteral("lote"))});
    WorkerBoveda* w = v.worker();
    ASSERT_NE(w, nullptr);
    std::atomic<bool> retenido{false};
    QObject::connect(
        w, &WorkerBoveda::progreso, w,
        [w, &retenido](int actual, int, const QString&) {
            if (actual != 3) return;
            retenido = true;
            while (!w->cancelacion_pedida()) QThread::msleep(2);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(esperar_hasta([&] { return retenido.load(); }));

    EXPECT_TRUE(v.hay_trabajo_en_curso());
    for (QPushButton* b :
         {v.boton_importar_archivos(), v.boton_importar_carpeta(), v.boton_clasificar(), v.boton_cambiar()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(v.boton_cancelar()->isHidden());
    EXPECT_FALSE(v.barra()->isHidden());
    ASSERT_TRUE(esperar_hasta([&] { return v.detalle()->text().startsWith(QStringLiteral("Leyendo 3 de 8: ")); }));
    EXPECT_EQ(v.barra()->maximum(), 8);

    // A second start, a drop, a reload or the filter read nothing while the run goes on.
    v.iniciar(std::nullopt);
    EXPECT_EQ(v.worker(), w);
    ASSERT_TRUE(soltar_en(&v, {descarga(QStringLiteral("previo.pdf"))}));
    EXPECT_EQ(v.worker(), w);
    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("Espere a que termine la operación en curso para importar más documentos."));
    v.recargar();
    EXPECT_EQ(v.arbol()->topLevelItemCount(), 1);
    v.filtro()->setText(QStringLiteral("pru"));
    EXPECT_TRUE(v.arbol()->topLevelItem(0)->isHidden());
    v.filtro()->clear();

    v.boton_cancelar()->click();
    EXPECT_EQ(v.detalle()->text(), QStringLiteral("Cancelando..."));
    ASSERT_TRUE(esperar_fin(v));
    EXPECT_TRUE(v.mensaje()->text().startsWith(QStringLiteral("Operación cancelada. 3 documento(s) guardados")))
        << v.mensaje()->text().toStdString();
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(v.boton_cancelar()->isHidden());
    EXPECT_TRUE(v.barra()->isHidden());
    EXPECT_TRUE(v.detalle()->text().isEmpty());
    for (QPushButton* b : {v.boton_importar_carpeta(), v.boton_cambiar()}) EXPECT_TRUE(b->isEnabled());
    // Repainted at the end: the three filed before the stop joined the first.
    EXPECT_EQ(v.arbol()->topLevelItemCount(), 4);
    EXPECT_EQ(huellas(m_datos.ruta(QStringLiteral("lote"))).size(), size_t(pdfs.size()));

    // Re-filing asks first (Yes is the default answer the box offers).
    m_dialogos->respuestas.enqueue(false);
    v.clasificar();
    EXPECT_EQ(v.worker(), nullptr);
    EXPECT_EQ(m_dialogos->ultimo().clase, QStringLiteral("confirmar"));
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Clasificar la bóveda"));
}

TEST_F(VistaBovedaPrueba, BovedaVaciaSueltosFiltroCambiarRaizYAbrir) {
    VistaBoveda v;
    EXPECT_EQ(v.ubicacion()->text(), QDir::toNativeSeparators(m_raiz));
    for (Metrica* m : {v.metrica_clientes(), v.metrica_periodos(), v.metrica_documentos()})
        EXPECT_EQ(m->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(v.metrica_espacio()->valor()->text(), QStringLiteral("0.0 MB"));
    EXPECT_EQ(v.arbol()->topLevelItemCount(), 0);
    EXPECT_TRUE(v.mensaje()->text().startsWith(QStringLiteral("La bóveda está vacía.")));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::INFO);

    // Two RFCs filed, and a loose PDF in the root.
    escribir_documento(descarga(QStringLiteral("a.pdf")), TipoDoc::OPINION_SAT, ORL, JULIO, 1);
    escribir_documento(descarga(QStringLiteral("b.pdf")), TipoDoc::CSF, MOV, JULIO, 1);
    v.iniciar(QStringList{m_descargas});
    ASSERT_TRUE(esperar_fin(v));
    QFile::copy(descarga(QStringLiteral("a.pdf")), QDir(m_raiz).filePath(QStringLiteral("suelto.pdf")));
    v.recargar();
    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("Hay 1 archivo(s) dentro de la bóveda que no están en su carpeta. Use "
                             "«Clasificar lo que ya está dentro»."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    EXPECT_EQ(hijos(rfc_en_arbol(v, ORL)),
              QStringList{MES_JULIO + QStringLiteral(" | falta CSF, Op. IMSS, Op. INFONAVIT")});

    v.filtro()->setText(QStringLiteral(" orl "));
    EXPECT_FALSE(rfc_en_arbol(v, ORL)->isHidden());
    EXPECT_TRUE(rfc_en_arbol(v, MOV)->isHidden());
    v.filtro()->clear();
    EXPECT_FALSE(rfc_en_arbol(v, MOV)->isHidden());

    // A client of the catalogue is shown, and found, by its name too.
    session_scope([](Sesion& s) { ClienteRepo(s).crear(MOV, QStringLiteral("Movimientos Lerma"), {}); });
    v.recargar();
    EXPECT_EQ(rfc_en_arbol(v, MOV)->text(0), MOV + QStringLiteral("  ·  Movimientos Lerma"));
    EXPECT_EQ(rfc_en_arbol(v, ORL)->text(0), ORL);
    v.filtro()->setText(QStringLiteral("lerma"));
    EXPECT_FALSE(rfc_en_arbol(v, MOV)->isHidden());
    EXPECT_TRUE(rfc_en_arbol(v, ORL)->isHidden());
    v.filtro()->clear();

    // Double click on a document opens it with the system's program.
    {
        prueba::EscritorioPrueba escritorio;
        QTreeWidgetItem* pdf = rfc_en_arbol(v, ORL)->child(0)->child(0);
        v.abrir_item(pdf);
        ASSERT_EQ(escritorio.abiertas.size(), 1);
        EXPECT_EQ(escritorio.abiertas.first().toLocalFile(), pdf->data(0, VistaBoveda::ROL_RUTA).toString());
    }

    // Another root: cancelled changes nothing; chosen, it is stored and shown
    // (empty), and the old vault stays where it was.
    v.cambiar_ruta();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Elegir la carpeta de la bóveda"));
    EXPECT_EQ(v.ubicacion()->text(), QDir::toNativeSeparators(m_raiz));
    const QString otra = m_datos.ruta(QStringLiteral("otra/boveda"));
    m_dialogos->archivos.enqueue({otra});
    v.cambiar_ruta();
    EXPECT_EQ(v.ubicacion()->text(), QDir::toNativeSeparators(otra));
    EXPECT_EQ(BovedaService().ruta(), otra);
    EXPECT_EQ(v.arbol()->topLevelItemCount(), 0);
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::EXITO);
    EXPECT_TRUE(v.mensaje()->text().startsWith(QStringLiteral("La bóveda ahora apunta a ") +
                                               QDir::toNativeSeparators(otra) +
                                               QStringLiteral(". Lo archivado antes")));
    EXPECT_TRUE(QFile::exists(QDir(m_raiz).filePath(QStringLiteral("suelto.pdf"))));
    EXPECT_EQ(huellas(m_raiz).size(), 2u);  // the loose file is a copy of the filed opinion

    // A root that cannot be created: its message, and the screen stays usable.
    const QString archivo = escribir_archivo(m_datos.ruta(QStringLiteral("no_carpeta")), "x");
    m_dialogos->archivos.enqueue({archivo + QStringLiteral("/dentro")});
    v.cambiar_ruta();
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::ERROR);
    EXPECT_TRUE(v.mensaje()->text().startsWith(QStringLiteral("No se pudo crear la carpeta ")))
        << v.mensaje()->text().toStdString();
    EXPECT_EQ(v.ubicacion()->text(), QDir::toNativeSeparators(otra));
}

// The screen knows a month is complete by the names the vault files under:
// one document of each kind makes it complete, and taking any one of them
// out names that kind as missing.
TEST_F(VistaBovedaPrueba, UnMesConCadaTipoEstaCompletoYElQueFaltaSeNombra) {
    for (TipoDoc t : TIPOS_ADJUNTABLES)
        escribir_documento(descarga(texto(t) + QStringLiteral(".pdf")), t, ORL, JULIO.addDays(int(t)), 1);
    VistaBoveda v;
    v.iniciar(QStringList{m_descargas});
    ASSERT_TRUE(esperar_fin(v));
    ASSERT_NE(rfc_en_arbol(v, ORL), nullptr);
    EXPECT_EQ(hijos(rfc_en_arbol(v, ORL)), QStringList{MES_JULIO + QStringLiteral(" | completo")});

    const QDir mes(QDir(m_raiz).filePath(ORL + QLatin1Char('/') + MES_JULIO));
    for (TipoDoc t : TIPOS_ADJUNTABLES) {
        SCOPED_TRACE(texto(t).toStdString());
        const QString archivo = mes.filePath(QString::fromUtf8(descriptor(t).nombre_boveda) + QStringLiteral(".pdf"));
        const QString aparte = m_datos.ruta(QStringLiteral("aparte.pdf"));
        ASSERT_TRUE(QFile::rename(archivo, aparte));
        v.recargar();
        EXPECT_EQ(hijos(rfc_en_arbol(v, ORL)),
                  QStringList{MES_JULIO + QStringLiteral(" | falta ") + etiqueta_corta(t)});
        ASSERT_TRUE(QFile::rename(aparte, archivo));
    }
}
