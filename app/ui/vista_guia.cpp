/*
 * Builds the in-program guide screen: a header whose two buttons emit ir_a with a screen key, a
 * search box over an index list on the left, a viewer on the right and a message strip below. Each
 * index item carries, under Qt::UserRole, the position of its section in secciones_guia(), so
 * hiding items during a search never changes which section a row stands for. Choosing a row
 * renders that section's title and HTML in the viewer. Typing hides the items whose title and text
 * miss the search and moves the selection to the first one left.
 */
#include "app/ui/vista_guia.h"

#include "app/branding.h"
#include "app/ui/widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tessivo::ui {

VistaGuia::VistaGuia(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);

    auto* encabezado = new EncabezadoVista(QStringLiteral("Guía de uso"),
                                           QStringLiteral("Cómo funciona el programa, de principio a fin."));
    auto* ajustes = encabezado->agregar_accion(new QPushButton(QStringLiteral("Ir a Ajustes")));
    ajustes->setObjectName(QStringLiteral("botonIrAjustes"));
    connect(ajustes, &QPushButton::clicked, this, [this] { Q_EMIT ir_a(QStringLiteral("ajustes")); });
    auto* comenzar = encabezado->agregar_accion(new QPushButton(QStringLiteral("Comenzar un envío")));
    comenzar->setObjectName(QStringLiteral("Primario"));
    connect(comenzar, &QPushButton::clicked, this, [this] { Q_EMIT ir_a(QStringLiteral("asistente")); });
    columna->addWidget(encabezado);

    auto* fila = new QHBoxLayout;
    fila->setSpacing(12);
    auto* izquierda = new QVBoxLayout;
    izquierda->setSpacing(8);
    m_buscador = new QLineEdit;
    m_buscador->setObjectName(QStringLiteral("buscadorGuia"));
    m_buscador->setPlaceholderText(QStringLiteral("Buscar en la guía..."));
    m_buscador->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscador->setClearButtonEnabled(true);
    m_indice = new QListWidget;
    m_indice->setObjectName(QStringLiteral("indiceGuia"));
    m_indice->setFixedWidth(270);
    // Long titles wrap instead of hiding under the edge or growing a sideways bar.
    m_indice->setWordWrap(true);
    m_indice->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_indice->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 8px; }"));
    const auto& secciones = secciones_guia();
    for (int i = 0; i < int(secciones.size()); ++i) {
        auto* item = new QListWidgetItem(secciones[size_t(i)].titulo, m_indice);
        // The section's position travels with the item; mostrar_seccion and buscar read it back
        // instead of relying on the row number.
        item->setData(Qt::UserRole, i);
    }
    izquierda->addWidget(m_buscador);
    izquierda->addWidget(m_indice, 1);
    fila->addLayout(izquierda);

    m_visor = new QTextBrowser;
    m_visor->setObjectName(QStringLiteral("visorGuia"));
    // Links inside the guide's HTML are followed neither in the viewer nor outside it, so a click
    // never replaces the section shown.
    m_visor->setOpenLinks(false);
    m_visor->setOpenExternalLinks(false);
    m_visor->setStyleSheet(QStringLiteral("QTextBrowser { padding: 6px 14px; font-size: 13.5px; color: %1; }")
                               .arg(QString::fromLatin1(branding::TEXTO)));
    fila->addWidget(m_visor, 1);
    columna->addLayout(fila, 1);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    connect(m_indice, &QListWidget::currentRowChanged, this, &VistaGuia::mostrar_seccion);
    connect(m_buscador, &QLineEdit::textChanged, this, &VistaGuia::buscar);
    // Made after the connections so that currentRowChanged fires and the first section is on
    // screen as soon as the view is built.
    m_indice->setCurrentRow(0);
}

void VistaGuia::mostrar_seccion(int fila) {
    // QListWidget reports -1 when no row is current; that, or any row past the end, shows nothing
    // new.
    if (fila < 0 || fila >= m_indice->count()) return;
    // The title is escaped, while the section's HTML is inserted as markup.
    const SeccionGuia& s = secciones_guia()[size_t(m_indice->item(fila)->data(Qt::UserRole).toInt())];
    m_visor->setHtml(QStringLiteral("<h2 style=\"color: %1; margin-top: 0;\">%2</h2>%3")
                         .arg(QString::fromLatin1(branding::VINO), s.titulo.toHtmlEscaped(), s.html));
    // A new section starts at its top, not at the scroll position the previous one was left at.
    m_visor->verticalScrollBar()->setValue(0);
}

void VistaGuia::buscar(const QString& texto) {
    const QString recortado = texto.trimmed();
    // Lowercased once for every comparison; the trimmed text keeps its case for the warning. For
    // example "  Lote " becomes "lote" and matches a title "Lotes".
    const QString aguja = recortado.toLower();
    const auto& secciones = secciones_guia();
    int primera = -1;
    for (int i = 0; i < m_indice->count(); ++i) {
        QListWidgetItem* item = m_indice->item(i);
        const SeccionGuia& s = secciones[size_t(item->data(Qt::UserRole).toInt())];
        // Case is ignored, accents are not: "guia" does not find "Guía".
        const bool visible = aguja.isEmpty() || s.titulo.toLower().contains(aguja) || s.html.toLower().contains(aguja);
        item->setHidden(!visible);
        if (visible && primera < 0) primera = i;
    }
    // With no match every item is hidden, but the current row is left alone, so the viewer keeps
    // the last section beside the warning.
    if (!aguja.isEmpty() && primera < 0) {
        m_mensaje->mostrar(QStringLiteral("Ninguna sección menciona «%1».").arg(recortado), TipoMensaje::AVISO);
        return;
    }
    m_mensaje->ocultar();
    // Only a non-empty search moves the selection: if rows 0 to 2 miss it and row 3 matches, row 3
    // becomes current. Clearing the box shows all items and keeps the current row.
    if (!aguja.isEmpty()) m_indice->setCurrentRow(primera);
}

}  // namespace tessivo::ui
