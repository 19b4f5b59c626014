// The screens' tables sort by their columns in natural order and keep the
// sort and the selected client (by id, not by row) when they are filled
// again, on a model table (the clients screen) and on a widget table (the
// catalogue of step 3), against a real database.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/vista_clientes.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/ui/ayudas_ui.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTableWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

qint64 crear_cliente(int i, const QString& nombre) {
    return session_scope([&](Sesion& s) {
        return ClienteRepo(s).crear(rfc_prueba(i), nombre, {QStringLiteral("c%1@ejemplo.mx").arg(i)}).id;
    });
}

struct Pantalla {
    std::unique_ptr<QWidget> widget;
    QAbstractItemView* tabla;
    std::function<void()> recargar;
};

struct Caso {
    const char* nombre;
    std::function<Pantalla()> abrir;
    int columna_nombre;  // where the client's name is
    int rol_id;          // what the first cell holds the client's id under
};

const Caso CASOS[] = {
    {"clientes",
     [] {
         auto v = std::make_unique<ui::VistaClientes>();
         ui::VistaClientes* p = v.get();
         return Pantalla{std::move(v), p->tabla(), [p] { p->recargar(); }};
     },
     1, ui::VistaClientes::ROL_ID},
    {"catalogo_del_paso_3",
     [] {
         auto v = std::make_unique<ui::PasoDestinatarios>();
         ui::PasoDestinatarios* p = v.get();
         p->recargar_catalogo();
         return Pantalla{std::move(v), p->tabla_catalogo(), [p] { p->recargar_catalogo(); }};
     },
     2, Qt::UserRole},
};

class Tablas : public ConBase, public ::testing::WithParamInterface<Caso> {
protected:
    prueba::DialogosInstalados m_dialogos;
};

QStringList columna(const QAbstractItemView* t, int c) {
    QStringList r;
    for (int f = 0; f < t->model()->rowCount(); ++f) r << t->model()->index(f, c).data().toString();
    return r;
}

QList<qint64> seleccion(const QAbstractItemView* t, int rol) {
    QList<qint64> r;
    for (const QModelIndex& i : t->selectionModel()->selectedRows()) r << i.data(rol).toLongLong();
    return r;
}

}  // namespace

TEST_P(Tablas, OrdenNaturalYSeleccionPorIdTrasRecargar) {
    const Caso& caso = GetParam();
    crear_cliente(1, QStringLiteral("Cliente 9"));
    const qint64 diez = crear_cliente(2, QStringLiteral("Cliente 10"));
    crear_cliente(3, QStringLiteral("cliente 2"));
    Pantalla p = caso.abrir();
    QAbstractItemView* t = p.tabla;
    auto* vista = qobject_cast<QTableView*>(t);
    ASSERT_NE(vista, nullptr);
    ASSERT_TRUE(vista->isSortingEnabled());

    // Numbers inside names by value, case aside: as text "Cliente 10" would
    // come before "Cliente 9".
    vista->sortByColumn(caso.columna_nombre, Qt::AscendingOrder);
    EXPECT_EQ(columna(t, caso.columna_nombre), (QStringList{"cliente 2", "Cliente 9", "Cliente 10"}));
    vista->sortByColumn(caso.columna_nombre, Qt::DescendingOrder);
    EXPECT_EQ(columna(t, caso.columna_nombre), (QStringList{"Cliente 10", "Cliente 9", "cliente 2"}));
    vista->selectRow(0);
    ASSERT_EQ(seleccion(t, caso.rol_id), QList<qint64>{diez});

    // A client that sorts first comes in; the same client stays selected,
    // now on another row, and the order holds.
    crear_cliente(4, QStringLiteral("Cliente 11"));
    p.recargar();
    EXPECT_EQ(columna(t, caso.columna_nombre), (QStringList{"Cliente 11", "Cliente 10", "Cliente 9", "cliente 2"}));
    EXPECT_EQ(seleccion(t, caso.rol_id), QList<qint64>{diez});
    EXPECT_EQ(vista->horizontalHeader()->sortIndicatorSection(), caso.columna_nombre);
    EXPECT_EQ(vista->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(t->selectionModel()->currentIndex().row(), 1);

    // The selected client gone: nothing is selected in its place.
    session_scope([&](Sesion& s) { ClienteRepo(s).eliminar(diez); });
    p.recargar();
    EXPECT_TRUE(seleccion(t, caso.rol_id).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pantallas, Tablas, ::testing::ValuesIn(CASOS),
                         [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });
