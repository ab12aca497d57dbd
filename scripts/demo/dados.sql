-- Rows for the migration demo's origin, which is made from the destination's own script
-- (destino.sql) first: some 400,000 rows across its tables, with foreign keys, a
-- self-referencing table and text blobs. The caller runs CREATE DATABASE and destino.sql.
set bail on;

-- The items' trigger sums every order again for each item; the totals are set once below.
alter trigger PEDIDO_ITENS_AIUD inactive;
commit;

set term ^;
execute block as
declare I integer;
declare J integer;
begin
    I = 1;
    while (I <= 27) do
    begin
        insert into ESTADOS values (ascii_char(64 + :I) || ascii_char(64 + mod(:I * 7, 26) + 1), 'Estado ' || :I);
        I = I + 1;
    end
    I = 1;
    while (I <= 2000) do
    begin
        insert into CIDADES values (:I, 'Cidade ' || :I || ' São João',
            (select first 1 skip (mod(:I, 27)) SIGLA from ESTADOS order by SIGLA), 1000000 + :I);
        I = I + 1;
    end
    I = 1;
    while (I <= 5) do
    begin
        insert into EMPRESAS values (:I, 'Empresa ' || :I || ' Ltda', lpad(:I, 14, '0'), :I);
        I = I + 1;
    end
    I = 1;
    while (I <= 20) do
    begin
        insert into FILIAIS values (:I, 1 + mod(:I, 5), 'Filial ' || :I, iif(mod(:I, 9) = 0, 'N', 'S'));
        I = I + 1;
    end
    I = 1;
    while (I <= 500) do
    begin
        insert into FORNECEDORES values (:I, 'Fornecedor ' || :I || ' Indústria', '9' || lpad(:I, 13, '0'), 1 + mod(:I, 2000));
        I = I + 1;
    end
    I = 1;
    while (I <= 50) do
    begin
        insert into VENDEDORES (ID, NOME, PERC_COMISSAO) values (:I, 'Vendedor ' || :I, mod(:I, 5) + 0.5);
        I = I + 1;
    end
    I = 1;
    while (I <= 60) do
    begin
        insert into CATEGORIAS values (:I, 'Categoria ' || :I, iif(:I <= 10, null, 1 + mod(:I, 10)));
        I = I + 1;
    end
    I = 1;
    while (I <= 40000) do
    begin
        insert into CLIENTES (ID, NOME, CPF_CNPJ, EMAIL, CIDADE_ID, LIMITE_CREDITO)
        values (:I, 'Cliente ' || :I || ' Conceição', lpad(:I, 11, '0'),
            'cliente' || :I || '@exemplo.com.br', 1 + mod(:I * 13, 2000), mod(:I, 7) * 1000);
        I = I + 1;
    end
    I = 1;
    while (I <= 5000) do
    begin
        insert into PRODUTOS (ID, DESCRICAO, EAN, CATEGORIA_ID, FORNECEDOR_ID, PRECO, FICHA_TECNICA)
        values (:I, 'Produto ' || :I || ' açúcar', '789' || lpad(:I, 10, '0'), 11 + mod(:I, 50),
            iif(mod(:I, 3) = 0, null, 1 + mod(:I, 500)), 5 + mod(:I * 37, 500),
            iif(mod(:I, 10) = 0, 'Ficha técnica do produto ' || :I || ': ' || lpad('', 2000, 'composição, '), null));
        I = I + 1;
    end
    I = 1;
    while (I <= 80000) do
    begin
        insert into PEDIDOS (ID, NUMERO, FILIAL_ID, CLIENTE_ID, VENDEDOR_ID, EMITIDO_EM, SITUACAO)
        values (:I, :I, 1 + mod(:I, 20), 1 + mod(:I * 7, 40000), iif(mod(:I, 4) = 0, null, 1 + mod(:I, 50)),
            dateadd(-mod(:I, 730) day to timestamp '2026-12-01 10:00:00'), substring('AFC' from 1 + mod(:I, 3) for 1));
        J = 1;
        while (J <= 1 + mod(:I, 4)) do
        begin
            insert into PEDIDO_ITENS (PEDIDO_ID, ITEM, PRODUTO_ID, QUANTIDADE, PRECO)
            values (:I, :J, 1 + mod(:I + :J * 17, 5000), :J, 10 + :J);
            J = J + 1;
        end
        if (mod(:I, 2) = 0) then
            insert into NOTAS_FISCAIS values (:I / 2, :I, 1, :I / 2, '35' || lpad(:I, 42, '0'),
                dateadd(1 day to timestamp '2025-01-01 10:00:00'));
        I = I + 1;
    end
end^
set term ;^
update PEDIDOS P set TOTAL = (select sum(QUANTIDADE * PRECO) from PEDIDO_ITENS I where I.PEDIDO_ID = P.ID);
alter trigger PEDIDO_ITENS_AIUD active;
alter sequence SEQ_GERAL restart with 100000;
alter sequence SEQ_PEDIDOS restart with 80000;
commit;
