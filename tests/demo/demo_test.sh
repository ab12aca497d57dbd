#!/usr/bin/env bash
# The demo from end to end on the embedded engine: scripts/demo.sh builds the
# two databases, vessora-prep runs over them, and the lines it prints and the
# destination's catalogue afterwards are checked against what the demo's
# destination holds. Then the demo is made again (its reset) and run through
# scripts/demo-run.sh, the headless path of scripts/run.sh.
#   demo_test.sh VESSORA_PREP SCRIPTS_DIR
set -uo pipefail

prep=$1
scripts=$2
vessora=${3:-}
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 not found ($2)" >&2; exit 1; }; }
need isql-fb "install the release's firebird3.0-utils or firebird4.0-utils"
[ -x "$prep" ] || { echo "FAIL: $prep is not an executable" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
demo="$work/demo dir"   # a blank in the path, as a user's folder may have
export FIREBIRD_LOCK="$demo/lock"

# --- what the demo destination holds -------------------------------------
# Indexes that back no key constraint and have no $ in their name.
expected_indexes=$(cat <<'LIST'
IX_AUDITORIA_MOMENTO
IX_AUDITORIA_TABELA
IX_CIDADES_NOME
IX_CLIENTES_ATUALIZADO
IX_CLIENTES_EMAIL
IX_CLIENTES_NOME_UPPER
IX_ENTREGAS_PREVISTA
IX_ESTOQUE_QUANTIDADE
IX_FILIAIS_ATIVA
IX_FORNECEDORES_NOME
IX_LANCAMENTOS_DATA
IX_MOVIMENTOS_DATA
IX_NOTAS_EMITIDA
IX_PEDIDOS_EMITIDO
IX_PEDIDOS_SITUACAO
IX_PRODUTOS_DESCRICAO
IX_PRODUTOS_PRECO_DESC
IX_TITULOS_VENCIMENTO
IX_VW_INTEGRACAO_RECEBIDO
UX_NOTAS_CHAVE
UX_PLANO_CONTAS_CODIGO
UX_PRODUTOS_EAN
UX_TRANSPORTADORAS_CNPJ
UX_USUARIOS_EMAIL
ix contas "vencidas"
LIST
)
# Triggers of tables and views whose names have no $ and do not start with
# VW; not VW_INTEGRACAO_PDV_BI, TMP_IMPORTACAO_BI, the database trigger
# LOG_CONEXAO or the check constraints' own triggers.
expected_triggers=$(cat <<'LIST'
CLIENTES_AIUD
CLIENTES_BI
CLIENTES_BU
Contas "pagas" AU
ESTOQUE_BU
PEDIDOS_BI
PEDIDO_ITENS_AIUD
PRODUTOS_BIU
TITULOS_RECEBER_BI
V_PEDIDOS_ABERTOS_BU
contas a pagar bi
LIST
)
# User tables: no views (V_PEDIDOS_ABERTOS, VW_SALDO_ESTOQUE), no TMP$IMPORTACAO.
expected_tables=$(cat <<'LIST'
AUDITORIA
CATEGORIAS
CENTROS_CUSTO
CIDADES
CLIENTES
COMISSOES
CONTAS_BANCARIAS
EMPRESAS
ENTREGAS
ESTADOS
ESTOQUE
FILIAIS
FORNECEDORES
LANCAMENTOS_CONTABEIS
LOG_CONEXOES
MOVIMENTOS_BANCARIOS
NOTAS_FISCAIS
PARAMETROS
PEDIDOS
PEDIDO_ITENS
PERFIS
PLANO_CONTAS
PRECOS
PRODUTOS
TABELAS_PRECO
TITULOS_RECEBER
TRANSPORTADORAS
USUARIOS
USUARIO_PERFIS
VENDEDORES
VW_INTEGRACAO_PDV
contas a pagar
LIST
)
# Inactive in the demo as it is made.
initially_inactive_indexes="IX_AUDITORIA_TABELA"
initially_inactive_triggers="TITULOS_RECEBER_BI"

quote() { local s=${1//\"/\"\"}; printf '"%s"' "$s"; }
statements() { # KEYWORDS LIST
    local name
    while IFS= read -r name; do echo "$1 $(quote "$name") INACTIVE"; done <<< "$2"
}

# --- helpers --------------------------------------------------------------
catalogue() { # SQL returning one text column; prints its rows, sorted
    printf 'set heading off;\n%s;\n' "$1" \
        | isql-fb -q -b -user SYSDBA "$demo/destino.fdb" > "$work/isql.out" 2>&1 \
        || { cat "$work/isql.out" >&2; echo "FAIL: isql-fb could not read the destination" >&2; exit 1; }
    sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$work/isql.out" | LC_ALL=C sort
}
inactive_indexes() { catalogue "select trim(rdb\$index_name) from rdb\$indices where rdb\$index_inactive = 1"; }
inactive_triggers() { catalogue "select trim(rdb\$trigger_name) from rdb\$triggers where rdb\$trigger_inactive = 1"; }

same() { # WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        bad "$1 differ"
        diff <(echo "$2") <(echo "$3") | sed 's/^/    /' >&2
    fi
}

# check_lines FILE: the three phases in order, each numbered from 0, items as expected
check_lines() {
    local file=$1 phase heading
    local -a lines
    mapfile -t lines < "$file"
    local i=0
    for phase in INDEX TRIGGER TABELA; do
        heading="Inativar $phase"
        [ "${lines[i]:-}" = "$heading" ] || { bad "line $i: expected \"$heading\", got \"${lines[i]:-<end>}\""; return; }
        i=$((i + 1))
        local n=0 items=()
        while [ $i -lt ${#lines[@]} ] && [ "${lines[i]}" != "Comitar - $heading" ]; do
            [[ "${lines[i]}" == "$n - "* ]] || { bad "line $i: expected number $n, got \"${lines[i]}\""; return; }
            items+=("${lines[i]#"$n - "}")
            n=$((n + 1)); i=$((i + 1))
        done
        [ $i -lt ${#lines[@]} ] || { bad "no \"Comitar - $heading\" line"; return; }
        i=$((i + 1))
        local got
        got=$(printf '%s\n' "${items[@]}" | LC_ALL=C sort)
        case $phase in
            INDEX) same "index statements" "$(statements "ALTER INDEX" "$expected_indexes" | LC_ALL=C sort)" "$got" ;;
            TRIGGER) same "trigger statements" "$(statements "ALTER TRIGGER" "$expected_triggers" | LC_ALL=C sort)" "$got" ;;
            TABELA) same "table lines" "$expected_tables" "$got" ;;
        esac
    done
    [ $i -eq ${#lines[@]} ] || bad "lines after the last phase: ${lines[*]:i}"
}

run_prep() { # NAME: runs vessora-prep in the demo folder
    (cd "$demo" && "$prep") > "$work/$1.out" 2> "$work/$1.err"
    local rc=$?
    [ $rc -eq 0 ] || bad "$1: vessora-prep exited with $rc: $(cat "$work/$1.err")"
    [ ! -s "$work/$1.err" ] || bad "$1: vessora-prep wrote to stderr: $(cat "$work/$1.err")"
}

check_starting_state() { # WHEN
    same "$1: inactive indexes" "$initially_inactive_indexes" "$(inactive_indexes)"
    same "$1: inactive triggers" "$initially_inactive_triggers" "$(inactive_triggers)"
}

check_prepared_state() { # WHEN
    same "$1: inactive indexes" "$(LC_ALL=C sort <<< "$expected_indexes")" "$(inactive_indexes)"
    same "$1: inactive triggers" "$(LC_ALL=C sort <<< "$expected_triggers")" "$(inactive_triggers)"
    same "$1: inactive key indexes" "0" "$(catalogue "select count(*) from rdb\$relation_constraints rc join rdb\$indices i on i.rdb\$index_name = rc.rdb\$index_name where i.rdb\$index_inactive = 1")"
}

# --- the demo, one run ----------------------------------------------------
"$scripts/demo.sh" "$demo" > "$work/demo.out" 2>&1 || { cat "$work/demo.out" >&2; echo "FAIL: demo.sh failed" >&2; exit 1; }
for f in origem.fdb destino.fdb Connection_Origem.conf Connection_Destino.conf; do
    [ -s "$demo/$f" ] || bad "demo.sh made no $f"
done
grep -qx "Database=$demo/destino.fdb" "$demo/Connection_Destino.conf" || bad "Connection_Destino.conf does not name $demo/destino.fdb"
grep -qx "Protocol=Local" "$demo/Connection_Destino.conf" || bad "Connection_Destino.conf is not for the embedded engine"
check_starting_state "made"
origin_rows=$(printf 'set heading off;\nselect count(*) from PEDIDO_ITENS;\n' | isql-fb -q -user SYSDBA "$demo/origem.fdb" | tr -d ' \n')
[ "${origin_rows:-0}" -gt 0 ] 2>/dev/null || bad "the origin holds no data ($origin_rows)"

run_prep first
check_lines "$work/first.out"
check_prepared_state "after the run"

# A second run selects the already inactive objects again and runs their
# statements again.
run_prep second
check_lines "$work/second.out"
check_prepared_state "after the second run"

# --- the reset and the headless path of run.sh ----------------------------
(unset DISPLAY WAYLAND_DISPLAY; "$scripts/demo-run.sh" "$demo" "$prep") \
    > "$work/again.out" 2> "$work/again.err"
rc=$?
[ $rc -eq 0 ] || bad "demo-run.sh exited with $rc: $(cat "$work/again.err")"
# demo-run.sh's own notes come first; the run's lines from "Inativar INDEX" on
sed -n '/^Inativar INDEX$/,$p' "$work/again.out" > "$work/again.lines"
check_lines "$work/again.lines"
check_prepared_state "after demo-run.sh"
"$scripts/demo.sh" "$demo" > /dev/null 2>&1 || bad "demo.sh failed on an existing demo folder"
check_starting_state "made again"

# --- the migration demo: demo-run.sh --migrate, then the data and the catalogue ------
if [ -n "$vessora" ]; then
    mdemo="$work/migrate demo"
    "$scripts/demo-run.sh" --migrate "$mdemo" "$vessora" > "$work/migrate.out" 2> "$work/migrate.err"
    rc=$?
    [ $rc -eq 0 ] || bad "demo-run.sh --migrate exited with $rc: $(tail -5 "$work/migrate.err")"
    for step in "== plan" "== prepare" "== copy" "== restore" "== verify"; do
        grep -qx -- "$step" "$work/migrate.out" || bad "the migration printed no \"$step\" heading"
    done
    # The triggers by name but those of CHECK constraints and of foreign keys' rules, which the
    # migration drops and adds back (the server names their triggers anew); the CHECKs
    # themselves by table and source, the keys and foreign keys by name, index and rules.
    sides() { # SQL: the same query's rows on both sides, origin then destination
        local side
        for side in origem destino; do
            printf 'set heading off;\n%s;\n' "$1" | FIREBIRD_LOCK="$mdemo/lock" \
                isql-fb -q -b -user SYSDBA "$mdemo/$side.fdb" 2>&1 | sed -e 's/[[:space:]]*$//' -e '/^$/d' | md5sum
        done
    }
    for sql in "select count(*), sum(PEDIDO_ID), sum(QUANTIDADE), sum(PRECO) from PEDIDO_ITENS" \
               "select ID, NOME, CPF_CNPJ, EMAIL, CIDADE_ID, LIMITE_CREDITO from CLIENTES order by ID" \
               "select ID, hash(FICHA_TECNICA), octet_length(FICHA_TECNICA) from PRODUTOS order by ID" \
               "select ID, PAI_ID from CATEGORIAS order by ID" \
               "select gen_id(SEQ_GERAL, 0), gen_id(SEQ_PEDIDOS, 0) from rdb\$database" \
               "select trim(rdb\$index_name), coalesce(rdb\$index_inactive, 0) from rdb\$indices order by 1" \
               "select trim(rdb\$trigger_name), coalesce(rdb\$trigger_inactive, 0) from rdb\$triggers where coalesce(rdb\$system_flag, 0) not in (3, 4) order by 1" \
               "select trim(rc.rdb\$constraint_name), trim(rc.rdb\$relation_name), trim(rc.rdb\$constraint_type), trim(rc.rdb\$index_name), trim(r.rdb\$const_name_uq), trim(r.rdb\$update_rule), trim(r.rdb\$delete_rule) from rdb\$relation_constraints rc left join rdb\$ref_constraints r on r.rdb\$constraint_name = rc.rdb\$constraint_name where rc.rdb\$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') order by 1" \
               "select trim(rdb\$index_name), rdb\$field_position, trim(rdb\$field_name) from rdb\$index_segments order by 1, 2" \
               "select distinct trim(rc.rdb\$relation_name), cast(t.rdb\$trigger_source as varchar(2000)) from rdb\$relation_constraints rc join rdb\$check_constraints cc on cc.rdb\$constraint_name = rc.rdb\$constraint_name join rdb\$triggers t on t.rdb\$trigger_name = cc.rdb\$trigger_name order by 1, 2"; do
        got=$(sides "$sql")
        [ "$(sed -n 1p <<< "$got")" = "$(sed -n 2p <<< "$got")" ] || bad "origin and destination differ in: $sql"
    done
    [ ! -e "$mdemo/vessora-restore.sql" ] || bad "the restore file is left after the migration"
fi

[ $fail -eq 0 ] && echo "demo: all checks passed"
exit $fail
