#pragma once
// Internals of the template engine shared by its lexer/parser and evaluator:
// the tokens and the parsed tree. Not for use outside motor_*.cpp.
#include "app/motor/motor.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tessivo::motor {

// ---- expressions ---------------------------------------------------------

struct Expr;
using PExpr = std::unique_ptr<Expr>;

enum class TipoExpr {
    Constante,     // valor
    Nombre,        // nombre
    Lista,         // hijos
    Atributo,      // hijos[0] . nombre
    Indice,        // hijos[0] [ hijos[1] ]
    Rebanada,      // hijos[0] [ hijos[1] : hijos[2] ]   (absent parts are null)
    Metodo,        // hijos[0] . nombre ( hijos[1..] )
    Llamada,       // nombre ( hijos )                   (global functions only)
    LlamadaValor,  // hijos[0] ( hijos[1..] )            (always fails: nothing else is callable)
    Filtro,        // hijos[0] | nombre ( hijos[1..] )
    Prueba,        // hijos[0] is [not] nombre ( hijos[1..] )
    Unario,        // op hijos[0]
    Binario,       // hijos[0] op hijos[1]
    Comparacion,   // hijos[0] ops[0] hijos[1] ops[1] hijos[2] ...
    Condicional,   // hijos[0] if hijos[1] else hijos[2] (hijos[2] may be null)
};

enum class Op {
    Ninguno,
    Y,
    O,
    No,
    Menos,
    Mas,
    Concat,
    Por,
    Entre,
    EntreEntero,
    Modulo,
    Igual,
    Distinto,
    Menor,
    MenorIgual,
    Mayor,
    MayorIgual,
    En,
    NoEn,
};

struct Expr {
    TipoExpr tipo = TipoExpr::Constante;
    int linea = 1;
    Op op = Op::Ninguno;
    bool negada = false;  // `is not`
    QString nombre;
    Valor valor;
    std::vector<PExpr> hijos;
    std::vector<Op> ops;  // Comparacion
};

// ---- statements ----------------------------------------------------------

struct Nodo;
using PNodo = std::unique_ptr<Nodo>;
using Cuerpo = std::vector<PNodo>;

enum class TipoNodo { Texto, Salida, Si, Para, Asignar };

struct Rama {
    PExpr condicion;  // null for the final else
    Cuerpo cuerpo;
};

struct Nodo {
    TipoNodo tipo = TipoNodo::Texto;
    int linea = 1;
    QString texto;                 // Texto
    PExpr expr;                    // Salida, Para (sequence), Asignar
    std::vector<Rama> ramas;       // Si
    std::vector<QString> nombres;  // Para (targets), Asignar (one name)
    Cuerpo cuerpo;                 // Para
    Cuerpo sino;                   // Para: the else part
    bool usa_loop = true;          // Para: the body names `loop` (else it is not built)
};

struct Arbol {
    Cuerpo cuerpo;
    std::set<QString> variables;
    int tamano_fuente = 0;
};

// Parses a whole source. Throws ErrorSintaxis.
std::shared_ptr<Arbol> analizar_fuente(const QString& fuente);

// Global functions known to the engine.
bool es_funcion_global(const QString& nombre);
// Filters and tests known to the engine (checked while parsing).
bool es_filtro(const QString& nombre);
bool es_prueba(const QString& nombre);
// Every filter and test, for the tests that walk them all.
QStringList nombres_de_filtros();
QStringList nombres_de_pruebas();

}  // namespace tessivo::motor
