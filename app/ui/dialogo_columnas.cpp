/*
 * Reads a spreadsheet or CSV in a WorkerTabla thread, fills the five column selectors and a
 * preview, and on OK hands the table and the chosen mapping to the virtual procesar. Busy comes
 * from two sources: a live reader (m_lector) and a running subclass job (m_procesando).
 * actualizar_ocupado derives every enabled flag and the cursor from them, so it must run whenever
 * either changes. The selectors stay index-parallel to campos(), and each item's data is a column
 * index, -1 for "(ninguna)", which mapeo turns into the MapeoColumnas. DialogoImportar creates
 * clients in the background and accepts only from its success callback.
 */
#include "app/ui/dialogo_columnas.h"

#include "app/error.h"
#include "app/ui/dialogos.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/trabajadores/worker_tabla.h"
#include "app/ui/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

// Built once on first call; the order fixes each selector's index in m_selectores, which selector
// and mapeo rely on.
const std::vector<std::pair<QString, QString>>& DialogoColumnas::campos() {
    static const std::vector<std::pair<QString, QString>> lista{
        {QStringLiteral("rfc"), QStringLiteral("Columna del RFC *")},
        {QStringLiteral("razon_social"), QStringLiteral("Columna de razón social")},
        {QStringLiteral("email"), QStringLiteral("Columna del correo")},
        {QStringLiteral("cc"), QStringLiteral("Columna de CC")},
        {QStringLiteral("cco"), QStringLiteral("Columna de CCO")},
    };
    return lista;
}

DialogoColumnas::DialogoColumnas(QWidget* parent) : QDialog(parent) {
    setMinimumWidth(620);
    // Room for a few columns of the preview without scrolling sideways.
    resize(780, 0);
    auto* columna = new QVBoxLayout(this);
    columna->setSpacing(10);

    auto* barra = new QHBoxLayout;
    auto* elegir = m_elegir = new QPushButton(QStringLiteral("Elegir archivo..."));
    elegir->setObjectName(QStringLiteral("elegir_archivo"));
    m_archivo = new QLabel(QStringLiteral("Ningún archivo seleccionado"));
    m_archivo->setObjectName(QStringLiteral("archivo"));
    barra->addWidget(elegir);
    barra->addWidget(m_archivo, 1);
    columna->addLayout(barra);

    auto* formulario = new QFormLayout;
    formulario->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const auto& [campo, etiqueta] : campos()) {
        auto* selector = new QComboBox;
        selector->setObjectName(QStringLiteral("columna_") + campo);
        // Data -1 means no column; mapeo skips negative values.
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        m_selectores.push_back(selector);
        formulario->addRow(etiqueta, selector);
    }
    columna->addLayout(formulario);

    m_vista = new QTableWidget;
    m_vista->setObjectName(QStringLiteral("vista_previa"));
    m_vista->setMaximumHeight(220);
    m_vista->verticalHeader()->hide();
    m_vista->setAlternatingRowColors(true);
    m_vista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    columna->addWidget(m_vista);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    m_botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    sin_iconos(m_botones);
    m_botones->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Primario"));
    m_botones->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    columna->addWidget(m_botones);

    connect(elegir, &QPushButton::clicked, this, &DialogoColumnas::elegir_archivo);
    connect(m_botones, &QDialogButtonBox::accepted, this, &DialogoColumnas::aceptar);
    connect(m_botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Linear search; an unknown field name gives null.
QComboBox* DialogoColumnas::selector(const QString& campo) const {
    const auto& lista = campos();
    for (size_t i = 0; i < lista.size(); ++i)
        if (lista[i].first == campo) return m_selectores[i];
    return nullptr;
}

void DialogoColumnas::elegir_archivo() {
    const QString ruta =
        dialogos().abrir_archivo(this, QStringLiteral("Elegir archivo"), QString(),
                                 QStringLiteral("Hojas de cálculo (*.xlsx *.xlsm *.csv);;Todos los archivos (*.*)"));
    // An empty path means the file dialog was cancelled, and nothing is read.
    if (!ruta.isEmpty()) cargar(ruta);
}

DialogoColumnas::~DialogoColumnas() {
    if (m_lector) {
        // Its result is of no use any more; it deletes itself when its
        // thread ends, so closing never waits for a file.
        m_lector->disconnect(this);
        // Unparented so the dialog's destruction does not delete a running thread object; the
        // finished-to-deleteLater connection, which is between the reader and itself and survives
        // the disconnect, frees it later.
        m_lector->setParent(nullptr);
    }
}

bool DialogoColumnas::cargar(const QString& ruta) {
    // Refused while reading or processing, so two readers never overlap and a table being
    // processed is not replaced.
    if (ocupado()) return false;
    m_lector = new WorkerTabla(ruta, this);
    // The reader is let go at its terminal signal, so the dialog is free
    // again when `lectura_terminada` is heard; the object goes once its
    // thread has ended.
    auto soltar = [this] {
        m_lector = nullptr;
        actualizar_ocupado();
    };
    connect(m_lector, &WorkerTabla::terminado, this, [this, ruta, soltar](std::shared_ptr<TablaImportada> tabla) {
        soltar();
        // The table is shown before the signal, so a handler of lectura_terminada(true) already
        // finds tabla() and the selectors filled.
        mostrar(std::move(tabla), ruta);
        Q_EMIT lectura_terminada(true);
    });
    connect(m_lector, &WorkerTabla::fallo, this, [this, soltar](const QString& error) {
        soltar();
        m_mensaje->mostrar(QStringLiteral("No se pudo leer: ") + error, TipoMensaje::ERROR);
        Q_EMIT lectura_terminada(false);
    });
    // Deleted only after its thread has ended; once the dialog is gone, this is what frees it.
    connect(m_lector, &QThread::finished, m_lector, &QObject::deleteLater);
    m_mensaje->mostrar(QStringLiteral("Leyendo %1...").arg(QFileInfo(ruta).fileName()), TipoMensaje::INFO);
    actualizar_ocupado();
    m_lector->start();
    return true;
}

void DialogoColumnas::actualizar_ocupado() {
    const bool ocupado_ahora = ocupado();
    m_elegir->setEnabled(!ocupado_ahora);
    m_botones->button(QDialogButtonBox::Ok)->setEnabled(!ocupado_ahora);
    // Cancel depends only on m_procesando, so the dialog can be closed while a file loads; the
    // destructor then lets the reader go.
    m_botones->button(QDialogButtonBox::Cancel)->setEnabled(!m_procesando);
    for (QComboBox* selector : m_selectores) selector->setEnabled(!ocupado_ahora);
    if (ocupado_ahora)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void DialogoColumnas::mostrar(std::shared_ptr<TablaImportada> leida, const QString& ruta) {
    const TablaImportada& tabla = *leida;
    m_archivo->setText(
        QStringLiteral("%1 — %2 filas").arg(QFileInfo(ruta).fileName(), QString::number(tabla.filas.size())));

    const MapeoColumnas sugerido = sugerir_mapeo(tabla.encabezados);
    const auto& lista = campos();
    for (size_t i = 0; i < lista.size(); ++i) {
        QComboBox* selector = m_selectores[i];
        selector->clear();
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        for (int c = 0; c < tabla.encabezados.size(); ++c)
            selector->addItem(QStringLiteral("%1. %2").arg(c + 1).arg(tabla.encabezados[c]), c);
        const auto it = sugerido.find(lista[i].first);
        // Shifted by one for the "(ninguna)" item: a suggested column 2 selects index 3, shown as
        // "3. <header>"; a field with no suggestion selects index 0.
        selector->setCurrentIndex(it == sugerido.end() ? 0 : it->second + 1);
    }

    const auto filas = tabla.vista_previa(FILAS_VISTA_PREVIA);
    const int columnas = int(tabla.encabezados.size());
    // Removes the items and headers of a previous file.
    m_vista->clear();
    m_vista->setColumnCount(columnas);
    m_vista->setRowCount(int(filas.size()));
    m_vista->setHorizontalHeaderLabels(tabla.encabezados);
    for (int r = 0; r < int(filas.size()); ++r)
        for (int c = 0; c < std::min(columnas, int(filas[size_t(r)].size())); ++c)
            m_vista->setItem(r, c, new QTableWidgetItem(filas[size_t(r)][c]));
    m_vista->resizeColumnsToContents();

    // Parts of the file that could only be read around (a damaged sheet, NUL
    // characters) are said once, above the rows they concern.
    if (!tabla.avisos.isEmpty())
        m_mensaje->mostrar(tabla.avisos.join(QLatin1Char('\n')), TipoMensaje::AVISO);
    else
        m_mensaje->ocultar();
    // Stored last; a failed read never gets here, so the earlier table stays in use.
    m_tabla = std::move(leida);
}

MapeoColumnas DialogoColumnas::mapeo() const {
    MapeoColumnas m;
    const auto& lista = campos();
    for (size_t i = 0; i < lista.size(); ++i) {
        const int columna = m_selectores[i]->currentData().toInt();
        if (columna >= 0) m[lista[i].first] = columna;
    }
    return m;
}

void DialogoColumnas::aceptar() {
    // OK is disabled while busy; this guard also covers direct calls.
    if (ocupado()) return;
    if (!m_tabla) {
        m_mensaje->mostrar(QStringLiteral("Primero elija un archivo."), TipoMensaje::AVISO);
        return;
    }
    const MapeoColumnas m = mapeo();
    // Only the RFC is required, as the asterisk in its label marks.
    if (!m.count(QStringLiteral("rfc"))) {
        m_mensaje->mostrar(QStringLiteral("Debe indicar cual columna trae el RFC."), TipoMensaje::ERROR);
        return;
    }
    // When procesar returns false the dialog stays open; background work accepts later on its own.
    if (procesar(m_tabla, m)) accept();
}

void DialogoColumnas::reject() {
    // Esc and the window's close button both go through reject, so all three ways of closing are
    // refused while processing.
    if (m_procesando) return;
    QDialog::reject();
}

// The default does no work and returns true, so OK accepts at once.
bool DialogoColumnas::procesar(std::shared_ptr<const TablaImportada>, const MapeoColumnas&) { return true; }

void DialogoColumnas::empezar_proceso(const QString& texto) {
    m_procesando = true;
    m_mensaje->mostrar(texto, TipoMensaje::INFO);
    actualizar_ocupado();
}

void DialogoColumnas::terminar_proceso() {
    m_procesando = false;
    actualizar_ocupado();
}

// ---------------------------------------------------------------- DialogoImportar

DialogoImportar::DialogoImportar(QWidget* parent) : DialogoColumnas(parent) {
    setWindowTitle(QStringLiteral("Importar clientes"));
    botones()->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Importar"));
}

bool DialogoImportar::procesar(std::shared_ptr<const TablaImportada> tabla, const MapeoColumnas& mapeo) {
    empezar_proceso(QStringLiteral("Importando %1 fila(s)...").arg(tabla->filas.size()));
    // The shared_ptr and the mapping are copied into the task, so the table lives as long as the
    // background work needs it.
    en_segundo_plano<ResultadoTabla>(
        this, [tabla, mapeo] { return desde_tabla(*tabla, mapeo, true); },
        [this](ResultadoTabla r) {
            // Clears the busy state before the notice and accept, so Cancel and the selectors are
            // usable again.
            terminar_proceso();
            m_creados = r.creados;
            m_problemas = r.problemas;
            if (!r.problemas.isEmpty()) {
                QString texto =
                    QStringLiteral("Se dieron de alta %1 cliente(s).\n\n%2 fila(s) no se pudieron procesar:\n\n")
                        .arg(r.creados)
                        .arg(r.problemas.size());
                // Example: 35 problem rows list the first 20, followed by "...".
                texto += r.problemas.mid(0, PROBLEMAS_MOSTRADOS).join(QLatin1Char('\n'));
                if (r.problemas.size() > PROBLEMAS_MOSTRADOS) texto += QStringLiteral("\n...");
                dialogos().informar(this, QStringLiteral("Importación terminada con avisos"), texto);
            }
            // Accepted even with problems; the counts stay readable through creados() and
            // problemas().
            accept();
        },
        [this](const QString& error) {
            terminar_proceso();
            // On failure the dialog stays open with the error, and OK can be pressed again.
            mensaje()->mostrar(QStringLiteral("Falló la importación: ") + error, TipoMensaje::ERROR);
        });
    // False keeps aceptar from closing the dialog; the success callback does that.
    return false;
}

}  // namespace tessivo::ui
