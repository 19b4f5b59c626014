#include "app/ui/dialogo_columnas.h"

#include "app/error.h"
#include "app/ui/dialogos.h"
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

const std::vector<std::pair<QString, QString>>& DialogoColumnas::campos() {
    static const std::vector<std::pair<QString, QString>> lista{
        {QStringLiteral("rfc"), QStringLiteral("Columna del RFC *")},
        {QStringLiteral("razon_social"), QStringLiteral("Columna de razon social")},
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
    auto* elegir = new QPushButton(QStringLiteral("Elegir archivo..."));
    elegir->setObjectName(QStringLiteral("elegir_archivo"));
    m_archivo = new QLabel(QStringLiteral("Ningun archivo seleccionado"));
    m_archivo->setObjectName(QStringLiteral("archivo"));
    barra->addWidget(elegir);
    barra->addWidget(m_archivo, 1);
    columna->addLayout(barra);

    auto* formulario = new QFormLayout;
    formulario->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const auto& [campo, etiqueta] : campos()) {
        auto* selector = new QComboBox;
        selector->setObjectName(QStringLiteral("columna_") + campo);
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

QComboBox* DialogoColumnas::selector(const QString& campo) const {
    const auto& lista = campos();
    for (size_t i = 0; i < lista.size(); ++i)
        if (lista[i].first == campo) return m_selectores[i];
    return nullptr;
}

void DialogoColumnas::elegir_archivo() {
    const QString ruta =
        dialogos().abrir_archivo(this, QStringLiteral("Elegir archivo"), QString(),
                                 QStringLiteral("Hojas de calculo (*.xlsx *.xlsm *.csv);;Todos los archivos (*.*)"));
    if (!ruta.isEmpty()) cargar(ruta);
}

bool DialogoColumnas::cargar(const QString& ruta) {
    TablaImportada tabla;
    try {
        tabla = leer_tabla(ruta);
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo leer: ") + mensaje_de(e), TipoMensaje::ERROR);
        return false;
    }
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
        selector->setCurrentIndex(it == sugerido.end() ? 0 : it->second + 1);
    }

    const auto filas = tabla.vista_previa(FILAS_VISTA_PREVIA);
    const int columnas = int(tabla.encabezados.size());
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
    m_tabla = std::move(tabla);
    return true;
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
    if (!m_tabla) {
        m_mensaje->mostrar(QStringLiteral("Primero elija un archivo."), TipoMensaje::AVISO);
        return;
    }
    const MapeoColumnas m = mapeo();
    if (!m.count(QStringLiteral("rfc"))) {
        m_mensaje->mostrar(QStringLiteral("Debe indicar cual columna trae el RFC."), TipoMensaje::ERROR);
        return;
    }
    if (procesar(*m_tabla, m)) accept();
}

bool DialogoColumnas::procesar(const TablaImportada&, const MapeoColumnas&) { return true; }

// ---------------------------------------------------------------- DialogoImportar

DialogoImportar::DialogoImportar(QWidget* parent) : DialogoColumnas(parent) {
    setWindowTitle(QStringLiteral("Importar clientes"));
    botones()->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Importar"));
}

bool DialogoImportar::procesar(const TablaImportada& tabla, const MapeoColumnas& mapeo) {
    ResultadoTabla r;
    try {
        r = desde_tabla(tabla, mapeo, true);
    } catch (const std::exception& e) {
        mensaje()->mostrar(QStringLiteral("Fallo la importacion: ") + mensaje_de(e), TipoMensaje::ERROR);
        return false;
    }
    m_creados = r.creados;
    if (!r.problemas.isEmpty()) {
        QString texto = QStringLiteral("Se dieron de alta %1 cliente(s).\n\n%2 fila(s) no se pudieron procesar:\n\n")
                            .arg(r.creados)
                            .arg(r.problemas.size());
        texto += r.problemas.mid(0, PROBLEMAS_MOSTRADOS).join(QLatin1Char('\n'));
        if (r.problemas.size() > PROBLEMAS_MOSTRADOS) texto += QStringLiteral("\n...");
        dialogos().informar(this, QStringLiteral("Importacion terminada con avisos"), texto);
    }
    return true;
}

}  // namespace tessivo::ui
