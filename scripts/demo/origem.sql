-- Origin demo database: the data that would be moved into the destination.
-- The caller runs CREATE DATABASE first; this file adds tables and rows.
set bail on;

create table CLIENTES (
    ID bigint not null primary key,
    NOME varchar(80) not null,
    CPF_CNPJ varchar(18) not null unique,
    EMAIL varchar(120),
    LIMITE_CREDITO numeric(15,2) default 0 not null
);
create table PRODUTOS (
    ID bigint not null primary key,
    DESCRICAO varchar(80) not null,
    EAN varchar(14),
    PRECO numeric(15,2) not null
);
create table PEDIDOS (
    ID bigint not null primary key,
    NUMERO integer not null,
    CLIENTE_ID bigint not null references CLIENTES (ID),
    EMITIDO_EM timestamp not null,
    TOTAL numeric(15,2) not null
);
create table PEDIDO_ITENS (
    PEDIDO_ID bigint not null references PEDIDOS (ID),
    ITEM smallint not null,
    PRODUTO_ID bigint not null references PRODUTOS (ID),
    QUANTIDADE numeric(15,3) not null,
    PRECO numeric(15,2) not null,
    primary key (PEDIDO_ID, ITEM)
);
commit;

set term ^;
execute block as
declare I integer = 1;
declare J integer;
begin
    while (I <= 200) do
    begin
        insert into CLIENTES values (:I, 'Cliente ' || :I,
            lpad(:I, 11, '0'), 'cliente' || :I || '@exemplo.com.br', mod(:I, 7) * 1000);
        I = I + 1;
    end
    I = 1;
    while (I <= 100) do
    begin
        insert into PRODUTOS values (:I, 'Produto ' || :I, '789' || lpad(:I, 10, '0'), 5 + mod(:I * 37, 500));
        I = I + 1;
    end
    I = 1;
    while (I <= 500) do
    begin
        insert into PEDIDOS values (:I, 1000 + :I, 1 + mod(:I * 13, 200),
            dateadd(-mod(:I, 365) day to timestamp '2024-12-31 12:00:00'), 0);
        J = 1;
        while (J <= 1 + mod(:I, 4)) do
        begin
            insert into PEDIDO_ITENS values (:I, :J, 1 + mod(:I + :J * 17, 100), :J, 10 + :J);
            J = J + 1;
        end
        update PEDIDOS set TOTAL = (select sum(QUANTIDADE * PRECO) from PEDIDO_ITENS where PEDIDO_ID = :I)
        where ID = :I;
        I = I + 1;
    end
end^
set term ;^
commit;
