#pragma once
// The real credential store in tests: gnome-keyring inside the D-Bus session
// that ./scripts/test sets up.
#include <gtest/gtest.h>
#include <QString>
#include <optional>

namespace tessivo::pruebas {

// An account name of this test process alone, so that test programs running
// in parallel against the same store do not step on each other's entries.
QString cuenta_de_prueba(const char* nombre);
// Keeps a password the way earlier versions did, under the login name alone
// (QtKeychain's own attributes, written with secret-tool). Empty when done.
QString guardar_password_antigua(const QString& usuario, const QString& password);
std::optional<QString> leer_password_antigua(const QString& usuario);
void borrar_password_antigua(const QString& usuario);
// Empty when a password can be stored and removed; otherwise why not.
QString almacen_no_disponible();
// True where a missing store only skips the tests that need it: on Linux
// outside a D-Bus session (./scripts/test provides one); never on Windows.
bool almacen_opcional();

// The D-Bus connection is made once per process, so an unreachable store can
// only be shown in a fresh one: these run the current test again in a child
// of this test program whose session bus leads nowhere.
// True inside that child.
bool sin_almacen();
// Runs the current test in such a child (its sockets under `carpeta`);
// returns the child's output, and fails the test unless the child passed it.
QString correr_sin_almacen(const QString& carpeta);

}  // namespace tessivo::pruebas

// Skips the current test when the binary runs without D-Bus on Linux; inside
// ./scripts/test a store that does not answer fails the test instead.
#define TESSIVO_REQUIERE_ALMACEN()                                                                     \
    do {                                                                                               \
        const QString tessivo_por_que = ::tessivo::pruebas::almacen_no_disponible();                   \
        if (!tessivo_por_que.isEmpty()) {                                                              \
            if (::tessivo::pruebas::almacen_opcional()) GTEST_SKIP() << tessivo_por_que.toStdString(); \
            FAIL() << tessivo_por_que.toStdString();                                                   \
        }                                                                                              \
    } while (0)
