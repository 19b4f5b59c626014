// Start-up lives in app/ui/arranque.cpp; this file only hands over.
#include "app/ui/arranque.h"

int main(int argc, char** argv) { return tessivo::ui::arrancar(argc, argv); }
