#include "app/ui/wizard/paso_destinatarios.h"

#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/ui/dialogos.h"
#include "app/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

constexpr int FILAS_VISTA_PREVIA = 15;

QWidget* pagina(QVBoxLayout*& columna) {
    auto* p = new QWidget;
    columna = new QVBoxLayout(p);
    columna->setContentsMargins(12, 12, 12, 12);
    columna->setSpacing(8);
    return p;
}

QTableWidgetItem* celda_de_texto(const QString& texto) {
    auto* item = new QTableWidgetItem(texto);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString mensaje_de(const std::exception& e) {
    if (const auto* propio = dynamic_cast<const ErrorTessivo*>(&e)) return propio->mensaje();
    return QString::fromUtf8(e.what());
}

}  // namespace

const QStringList PasoDestinatarios::CAMPOS{QStringLiteral("rfc"), QStringLiteral("razon_social"),
                                            QStringLiteral("email"), QStringLiteral("cc"), QStringLiteral("cco")};

PasoDestinatarios::PasoDestinatarios(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);
    m_pestanas = new QTabWidget;
    m_pestanas->setObjectName(QStringLiteral("fuentesDestinatarios"));
    m_pestanas->addTab(crear_pestana_catalogo(), QStringLiteral("Del catalogo"));
    m_pestanas->addTab(crear_pestana_archivo(), QStringLiteral("Importar Excel/CSV"));
    m_pestanas->addTab(crear_pestana_pegado(), QStringLiteral("Pegar lista"));
    columna->addWidget(m_pestanas, 1);
    m_resumen = new Mensaje;
    columna->addWidget(m_resumen);
    connect(m_pestanas, &QTabWidget::currentChanged, this, &PasoDestinatarios::recalcular);
}

QWidget* PasoDestinatarios::crear_pestana_catalogo() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    auto* barra = new QHBoxLayout;
    m_buscador = new QLineEdit;
    m_buscador->setObjectName(QStringLiteral("buscarCliente"));
    m_buscador->setPlaceholderText(QStringLiteral("Buscar por RFC, razon social o alias..."));
    m_buscador->setClearButtonEnabled(true);
    m_solo_activos = new QCheckBox(QStringLiteral("Solo activos"));
    m_solo_activos->setChecked(true);
    auto* todo = new QPushButton(QStringLiteral("Seleccionar todo"));
    todo->setObjectName(QStringLiteral("seleccionarTodo"));
    auto* ninguno = new QPushButton(QStringLiteral("Ninguno"));
    ninguno->setObjectName(QStringLiteral("seleccionarNinguno"));
    barra->addWidget(m_buscador, 1);
    barra->addWidget(m_solo_activos);
    barra->addWidget(todo);
    barra->addWidget(ninguno);
    columna->addLayout(barra);

    m_catalogo = new QTableWidget(0, 4);
    m_catalogo->setObjectName(QStringLiteral("tablaCatalogo"));
    m_catalogo->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("RFC"), QStringLiteral("Razon social"), QStringLiteral("Correos")});
    m_catalogo->verticalHeader()->setVisible(false);
    m_catalogo->setAlternatingRowColors(true);
    m_catalogo->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catalogo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView* cabecera = m_catalogo->horizontalHeader();
    cabecera->setSectionResizeMode(0, QHeaderView::Fixed);
    m_catalogo->setColumnWidth(0, 34);
    cabecera->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(2, QHeaderView::Stretch);
    cabecera->setSectionResizeMode(3, QHeaderView::Stretch);
    columna->addWidget(m_catalogo, 1);

    connect(m_buscador, &QLineEdit::textChanged, this, &PasoDestinatarios::recargar_catalogo);
    connect(m_solo_activos, &QCheckBox::toggled, this, &PasoDestinatarios::recargar_catalogo);
    connect(todo, &QPushButton::clicked, this, &PasoDestinatarios::seleccionar_todo);
    connect(ninguno, &QPushButton::clicked, this, &PasoDestinatarios::seleccionar_ninguno);
    connect(m_catalogo, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0) recalcular();
    });
    return p;
}

QWidget* PasoDestinatarios::crear_pestana_archivo() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Cargue un archivo con los destinatarios y diga que columna es cual. Las columnas con nombres habituales "
        "(RFC, correo, razon social) se detectan solas.")));
    auto* barra = new QHBoxLayout;
    auto* elegir = new QPushButton(QStringLiteral("Elegir archivo..."));
    elegir->setObjectName(QStringLiteral("elegirArchivo"));
    m_archivo = new QLabel(QStringLiteral("Ningun archivo seleccionado"));
    m_archivo->setObjectName(QStringLiteral("archivoDestinatarios"));
    m_archivo->setStyleSheet(QStringLiteral("color: #6B7280;"));
    m_archivo->setTextFormat(Qt::PlainText);
    barra->addWidget(elegir);
    barra->addWidget(m_archivo, 1);
    columna->addLayout(barra);

    auto* mapeo = new QGridLayout;
    mapeo->setHorizontalSpacing(10);
    mapeo->setVerticalSpacing(2);
    const QStringList leyendas{QStringLiteral("RFC"), QStringLiteral("Razon social"), QStringLiteral("Correo"),
                               QStringLiteral("CC"), QStringLiteral("CCO")};
    for (int i = 0; i < CAMPOS.size(); ++i) {
        auto* leyenda = new QLabel(leyendas.at(i));
        leyenda->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto* selector = new QComboBox;
        selector->setObjectName(QStringLiteral("mapeo_") + CAMPOS.at(i));
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        selector->setMinimumContentsLength(8);
        mapeo->addWidget(leyenda, 0, i);
        mapeo->addWidget(selector, 1, i);
        mapeo->setColumnStretch(i, 1);
        m_selectores.push_back(selector);
        connect(selector, &QComboBox::currentIndexChanged, this, &PasoDestinatarios::recalcular);
    }
    columna->addLayout(mapeo);

    m_dar_de_alta = new QCheckBox(QStringLiteral("Dar de alta en el catalogo los RFC que no existan"));
    m_dar_de_alta->setObjectName(QStringLiteral("darDeAlta"));
    columna->addWidget(m_dar_de_alta);

    m_vista_archivo = new QTableWidget;
    m_vista_archivo->setObjectName(QStringLiteral("vistaArchivo"));
    m_vista_archivo->verticalHeader()->setVisible(false);
    m_vista_archivo->setAlternatingRowColors(true);
    m_vista_archivo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    columna->addWidget(m_vista_archivo, 1);

    connect(elegir, &QPushButton::clicked, this, [this] { elegir_archivo(); });
    connect(m_dar_de_alta, &QCheckBox::toggled, this, &PasoDestinatarios::recalcular);
    return p;
}

QWidget* PasoDestinatarios::crear_pestana_pegado() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Una linea por destinatario. Se acepta 'RFC, Razon social, correo' separado por comas, punto y coma o "
        "tabuladores. Si el RFC ya esta en el catalogo basta con el RFC.")));
    m_pegado = new QPlainTextEdit;
    m_pegado->setObjectName(QStringLiteral("pegado"));
    m_pegado->setPlaceholderText(QStringLiteral("ORL0505057K2, ORLESA, contacto@orlesa.mx\nMOVL820314JT5"));
    columna->addWidget(m_pegado, 1);
    connect(m_pegado, &QPlainTextEdit::textChanged, this, &PasoDestinatarios::recalcular);
    return p;
}

QComboBox* PasoDestinatarios::selector(const QString& campo) const {
    const auto i = CAMPOS.indexOf(campo);
    return i < 0 ? nullptr : m_selectores.at(static_cast<std::size_t>(i));
}

void PasoDestinatarios::recargar_catalogo() {
    const QString buscado = m_buscador->text();
    const bool activos = m_solo_activos->isChecked();
    const auto clientes = session_lectura([&](Sesion& s) { return ClienteRepo(s).listar(buscado, activos); });
    {
        const QSignalBlocker bloqueo(m_catalogo);
        m_catalogo->setRowCount(0);
        m_catalogo->setRowCount(static_cast<int>(clientes.size()));
        int fila = 0;
        for (const Cliente& c : clientes) {
            auto* marca = new QTableWidgetItem;
            marca->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            marca->setCheckState(Qt::Unchecked);
            marca->setData(Qt::UserRole, c.id);
            m_catalogo->setItem(fila, 0, marca);
            m_catalogo->setItem(fila, 1, celda_de_texto(c.rfc));
            m_catalogo->setItem(fila, 2, celda_de_texto(c.razon_social));
            const QStringList correos = c.correos();
            QTableWidgetItem* celda =
                celda_de_texto(correos.isEmpty() ? QStringLiteral("sin correo") : correos.join(QStringLiteral(", ")));
            if (correos.isEmpty()) celda->setForeground(QColor(QString::fromLatin1(branding::ROJO)));
            m_catalogo->setItem(fila, 3, celda);
            ++fila;
        }
    }
    recalcular();
}

void PasoDestinatarios::marcar_todos(bool marcado) {
    {
        const QSignalBlocker bloqueo(m_catalogo);
        for (int fila = 0; fila < m_catalogo->rowCount(); ++fila)
            m_catalogo->item(fila, 0)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
    }
    recalcular();
}

void PasoDestinatarios::seleccionar_todo() { marcar_todos(true); }
void PasoDestinatarios::seleccionar_ninguno() { marcar_todos(false); }

void PasoDestinatarios::fijar_modo_individual(bool individual) {
    m_individual = individual;
    m_catalogo->setSelectionMode(individual ? QAbstractItemView::SingleSelection
                                            : QAbstractItemView::ExtendedSelection);
    recalcular();
}

void PasoDestinatarios::elegir_archivo(const QString& ruta_dada) {
    const QString ruta = ruta_dada.isEmpty() ? dialogos().abrir_archivo(
                                                   this, QStringLiteral("Elegir archivo de destinatarios"), QString(),
                                                   QStringLiteral("Hojas de calculo (*.xlsx *.xlsm *.csv);;Todos "
                                                                  "los archivos (*.*)"))
                                             : ruta_dada;
    if (ruta.isEmpty()) return;
    try {
        m_tabla = leer_tabla(ruta);
    } catch (const std::exception& e) {
        m_resumen->mostrar(QStringLiteral("No se pudo leer el archivo: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    m_archivo->setText(QFileInfo(ruta).fileName() + QStringLiteral(" — ") + QString::number(m_tabla->filas.size()) +
                       QStringLiteral(" filas"));
    const MapeoColumnas sugerido = sugerir_mapeo(m_tabla->encabezados);
    for (int i = 0; i < CAMPOS.size(); ++i) {
        QComboBox* selector = m_selectores.at(static_cast<std::size_t>(i));
        const QSignalBlocker bloqueo(selector);
        selector->clear();
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        for (int c = 0; c < m_tabla->encabezados.size(); ++c)
            selector->addItem(QStringLiteral("%1. %2").arg(c + 1).arg(m_tabla->encabezados.at(c)), c);
        const auto hallado = sugerido.find(CAMPOS.at(i));
        selector->setCurrentIndex(hallado == sugerido.end() ? 0 : selector->findData(hallado->second));
    }
    mostrar_tabla();
    recalcular();
}

void PasoDestinatarios::mostrar_tabla() {
    const int columnas = static_cast<int>(m_tabla->encabezados.size());
    const auto filas = m_tabla->vista_previa(FILAS_VISTA_PREVIA);
    m_vista_archivo->clear();
    m_vista_archivo->setColumnCount(columnas);
    m_vista_archivo->setHorizontalHeaderLabels(m_tabla->encabezados);
    m_vista_archivo->setRowCount(static_cast<int>(filas.size()));
    for (int f = 0; f < static_cast<int>(filas.size()); ++f) {
        const QStringList& celdas = filas.at(static_cast<std::size_t>(f));
        for (int c = 0; c < columnas && c < celdas.size(); ++c)
            m_vista_archivo->setItem(f, c, celda_de_texto(celdas.at(c)));
    }
    m_vista_archivo->resizeColumnsToContents();
}

void PasoDestinatarios::vaciar(const QString& texto, TipoMensaje tipo) {
    m_destinatarios.clear();
    m_resumen->mostrar(texto, tipo);
    Q_EMIT cambio();
}

void PasoDestinatarios::recalcular() {
    std::vector<Destinatario> destinatarios;
    QStringList problemas;
    int creados = 0;
    try {
        switch (m_pestanas->currentIndex()) {
        case PESTANA_CATALOGO: {
            std::vector<qint64> ids;
            for (int fila = 0; fila < m_catalogo->rowCount(); ++fila) {
                const QTableWidgetItem* marca = m_catalogo->item(fila, 0);
                if (marca && marca->checkState() == Qt::Checked) ids.push_back(marca->data(Qt::UserRole).toLongLong());
            }
            destinatarios = desde_catalogo(ids);
            break;
        }
        case PESTANA_ARCHIVO: {
            if (!m_tabla) break;
            MapeoColumnas mapeo;
            for (int i = 0; i < CAMPOS.size(); ++i) {
                const int columna = m_selectores.at(static_cast<std::size_t>(i))->currentData().toInt();
                if (columna >= 0) mapeo[CAMPOS.at(i)] = columna;
            }
            if (!mapeo.count(QStringLiteral("rfc"))) {
                vaciar(QStringLiteral("Falta indicar cual columna trae el RFC."), TipoMensaje::AVISO);
                return;
            }
            ResultadoTabla r = desde_tabla(*m_tabla, mapeo, m_dar_de_alta->isChecked());
            destinatarios = std::move(r.destinatarios);
            problemas = m_tabla->avisos + r.problemas;
            creados = r.creados;
            break;
        }
        case PESTANA_PEGADO: {
            ResultadoPegado r = desde_texto_pegado(m_pegado->toPlainText(), true);
            destinatarios = std::move(r.destinatarios);
            problemas = r.problemas;
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        vaciar(QStringLiteral("Error al procesar los destinatarios: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }

    if (m_individual && destinatarios.size() > 1) {
        problemas << QStringLiteral("El envio es individual: de %1 seleccionados solo se usara el primero.")
                         .arg(destinatarios.size());
        destinatarios.resize(1);
    }

    QStringList partes{QStringLiteral("%1 destinatario(s) listo(s).").arg(destinatarios.size())};
    if (creados > 0) partes << QStringLiteral("%1 cliente(s) dados de alta.").arg(creados);
    QStringList sin_correo;
    for (const Destinatario& d : destinatarios)
        if (d.correos.isEmpty()) sin_correo << d.rfc;
    if (!sin_correo.isEmpty())
        partes << QStringLiteral("%1 sin correo: %2.")
                      .arg(sin_correo.size())
                      .arg(sin_correo.mid(0, 5).join(QStringLiteral(", ")));
    if (!problemas.isEmpty()) {
        partes << problemas.mid(0, 4).join(QLatin1Char(' '));
        if (problemas.size() > 4) partes << QStringLiteral("(+%1 avisos mas)").arg(problemas.size() - 4);
    }
    const TipoMensaje tipo = destinatarios.empty()                             ? TipoMensaje::ERROR
                             : (!problemas.isEmpty() || !sin_correo.isEmpty()) ? TipoMensaje::AVISO
                                                                               : TipoMensaje::EXITO;
    m_destinatarios = std::move(destinatarios);
    m_resumen->mostrar(partes.join(QLatin1Char(' ')), tipo);
    Q_EMIT cambio();
}

}  // namespace tessivo::ui
