# bash completion for tessivo-cli
_tessivo_cli() {
    local cur prev sub
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local subcomandos="leer emparejar boveda clientes plantillas configuracion exportar acuse smtp help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$subcomandos --version" -- "$cur"))
        return
    fi
    sub=${COMP_WORDS[1]}
    case "$prev" in
        --raiz) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --rfc|--columna) return ;;
    esac
    if [ "$COMP_CWORD" -eq 2 ]; then
        case "$sub" in
            boveda) COMPREPLY=($(compgen -W "importar clasificar inventario" -- "$cur")); return ;;
            clientes|plantillas|configuracion) COMPREPLY=($(compgen -W "importar exportar" -- "$cur")); return ;;
            exportar) COMPREPLY=($(compgen -W "historial lote clientes" -- "$cur")); return ;;
            smtp) COMPREPLY=($(compgen -W "probar" -- "$cur")); return ;;
            help) COMPREPLY=($(compgen -W "${subcomandos% help}" -- "$cur")); return ;;
        esac
    fi
    if [[ "$cur" == --* ]]; then
        case "$sub" in
            leer) COMPREPLY=($(compgen -W "--texto" -- "$cur")) ;;
            emparejar) COMPREPLY=($(compgen -W "--sin-cache --rfc" -- "$cur")) ;;
            boveda) COMPREPLY=($(compgen -W "--mover --raiz" -- "$cur")) ;;
            clientes) COMPREPLY=($(compgen -W "--columna" -- "$cur")) ;;
        esac
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tessivo_cli tessivo-cli
