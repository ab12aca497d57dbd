-- Destination demo database: the catalogue of a small trading and accounting
-- application ("Lunvar"). It has what a real one has: keys of every kind,
-- indexes of every kind, table triggers, a view with a trigger, an integration
-- table whose name starts with VW, a database trigger, an index that is
-- already inactive, names that only work as delimited identifiers, and a
-- work table whose name holds a dollar sign.
-- The caller runs CREATE DATABASE first; this file adds the objects.
set bail on;

create sequence SEQ_GERAL;
create sequence SEQ_PEDIDOS;

create domain D_ID as bigint not null;
create domain D_NOME as varchar(80) character set UTF8 not null;
create domain D_VALOR as numeric(15,2) default 0 not null;
create domain D_SIMNAO as char(1) default 'S' not null check (value in ('S', 'N'));

-- Places
create table ESTADOS (
    SIGLA char(2) not null constraint PK_ESTADOS primary key,
    NOME D_NOME
);
create table CIDADES (
    ID D_ID constraint PK_CIDADES primary key,
    NOME D_NOME,
    SIGLA_UF char(2) not null,
    CODIGO_IBGE integer,
    constraint FK_CIDADES_ESTADO foreign key (SIGLA_UF) references ESTADOS (SIGLA) using index FK_CIDADES_ESTADO,
    constraint UQ_CIDADES_IBGE unique (CODIGO_IBGE) using index UQ_CIDADES_IBGE
);
create index IX_CIDADES_NOME on CIDADES (NOME);

-- Companies and branches
create table EMPRESAS (
    ID D_ID primary key,
    RAZAO_SOCIAL D_NOME,
    CNPJ varchar(18) not null unique,
    CIDADE_ID bigint references CIDADES (ID)
);
create table FILIAIS (
    ID D_ID primary key,
    EMPRESA_ID bigint not null,
    NOME D_NOME,
    ATIVA D_SIMNAO,
    constraint FK_FILIAIS_EMPRESA foreign key (EMPRESA_ID) references EMPRESAS (ID) using index FK_FILIAIS_EMPRESA
);
create index IX_FILIAIS_ATIVA on FILIAIS (ATIVA, NOME);

-- Users and profiles
create table PERFIS (
    ID D_ID primary key,
    DESCRICAO D_NOME
);
create table USUARIOS (
    ID D_ID constraint PK_USUARIOS primary key using index PK_USUARIOS,
    LOGIN varchar(31) not null constraint UQ_USUARIOS_LOGIN unique using index UQ_USUARIOS_LOGIN,
    NOME D_NOME,
    FILIAL_ID bigint references FILIAIS (ID) on delete set null,
    ATIVO D_SIMNAO,
    CRIADO_EM timestamp default current_timestamp not null
);
create unique index UX_USUARIOS_EMAIL on USUARIOS computed by (lower(LOGIN) || '@lunvar');
create table USUARIO_PERFIS (
    USUARIO_ID bigint not null references USUARIOS (ID) on delete cascade,
    PERFIL_ID bigint not null references PERFIS (ID),
    constraint PK_USUARIO_PERFIS primary key (USUARIO_ID, PERFIL_ID)
);

-- Customers, suppliers, sellers, carriers
create table CLIENTES (
    ID D_ID constraint PK_CLIENTES primary key,
    NOME D_NOME,
    CPF_CNPJ varchar(18) not null,
    EMAIL varchar(120),
    CIDADE_ID bigint,
    LIMITE_CREDITO D_VALOR,
    ATUALIZADO_EM timestamp,
    constraint UQ_CLIENTES_DOC unique (CPF_CNPJ) using index UQ_CLIENTES_DOC,
    constraint FK_CLIENTES_CIDADE foreign key (CIDADE_ID) references CIDADES (ID) using index FK_CLIENTES_CIDADE,
    constraint CK_CLIENTES_LIMITE check (LIMITE_CREDITO >= 0)
);
create index IX_CLIENTES_NOME_UPPER on CLIENTES computed by (upper(NOME));
create index IX_CLIENTES_EMAIL on CLIENTES (EMAIL);
create descending index IX_CLIENTES_ATUALIZADO on CLIENTES (ATUALIZADO_EM);

create table FORNECEDORES (
    ID D_ID primary key,
    NOME D_NOME,
    CNPJ varchar(18) not null unique,
    CIDADE_ID bigint references CIDADES (ID)
);
create index IX_FORNECEDORES_NOME on FORNECEDORES (NOME);

create table VENDEDORES (
    ID D_ID primary key,
    NOME D_NOME,
    USUARIO_ID bigint constraint FK_VENDEDORES_USUARIO references USUARIOS (ID),
    PERC_COMISSAO numeric(5,2) default 0 not null
);
create table TRANSPORTADORAS (
    ID D_ID primary key,
    NOME D_NOME,
    CNPJ varchar(18)
);
create unique index UX_TRANSPORTADORAS_CNPJ on TRANSPORTADORAS (CNPJ);

-- Products, prices and stock
create table CATEGORIAS (
    ID D_ID primary key,
    DESCRICAO D_NOME,
    PAI_ID bigint references CATEGORIAS (ID)
);
create table PRODUTOS (
    ID D_ID constraint PK_PRODUTOS primary key,
    DESCRICAO D_NOME,
    EAN varchar(14),
    CATEGORIA_ID bigint not null,
    FORNECEDOR_ID bigint,
    PRECO D_VALOR,
    ATIVO D_SIMNAO,
    ATUALIZADO_EM timestamp,
    FICHA_TECNICA blob sub_type text,
    constraint FK_PRODUTOS_CATEGORIA foreign key (CATEGORIA_ID) references CATEGORIAS (ID) using index FK_PRODUTOS_CATEGORIA,
    constraint FK_PRODUTOS_FORNECEDOR foreign key (FORNECEDOR_ID) references FORNECEDORES (ID)
);
create unique index UX_PRODUTOS_EAN on PRODUTOS (EAN);
create descending index IX_PRODUTOS_PRECO_DESC on PRODUTOS (PRECO);
create index IX_PRODUTOS_DESCRICAO on PRODUTOS computed by (upper(DESCRICAO));

create table TABELAS_PRECO (
    ID D_ID primary key,
    DESCRICAO D_NOME,
    VALIDA_DE date not null,
    VALIDA_ATE date
);
create table PRECOS (
    TABELA_ID bigint not null references TABELAS_PRECO (ID) on delete cascade,
    PRODUTO_ID bigint not null references PRODUTOS (ID),
    PRECO D_VALOR,
    constraint PK_PRECOS primary key (TABELA_ID, PRODUTO_ID) using index PK_PRECOS
);
create table ESTOQUE (
    FILIAL_ID bigint not null references FILIAIS (ID),
    PRODUTO_ID bigint not null references PRODUTOS (ID),
    QUANTIDADE numeric(15,3) default 0 not null,
    primary key (FILIAL_ID, PRODUTO_ID)
);
create index IX_ESTOQUE_QUANTIDADE on ESTOQUE (QUANTIDADE);

-- Sales
create table PEDIDOS (
    ID D_ID constraint PK_PEDIDOS primary key,
    NUMERO integer not null,
    FILIAL_ID bigint not null,
    CLIENTE_ID bigint not null,
    VENDEDOR_ID bigint references VENDEDORES (ID),
    EMITIDO_EM timestamp default current_timestamp not null,
    SITUACAO char(1) default 'A' not null,
    TOTAL D_VALOR,
    constraint FK_PEDIDOS_CLIENTE foreign key (CLIENTE_ID) references CLIENTES (ID) using index FK_PEDIDOS_CLIENTE,
    constraint FK_PEDIDOS_FILIAL foreign key (FILIAL_ID) references FILIAIS (ID),
    constraint UQ_PEDIDOS_NUMERO unique (FILIAL_ID, NUMERO),
    constraint CK_PEDIDOS_SITUACAO check (SITUACAO in ('A', 'F', 'C'))
);
create descending index IX_PEDIDOS_EMITIDO on PEDIDOS (EMITIDO_EM);
create index IX_PEDIDOS_SITUACAO on PEDIDOS (SITUACAO, EMITIDO_EM);

create table PEDIDO_ITENS (
    PEDIDO_ID bigint not null,
    ITEM smallint not null,
    PRODUTO_ID bigint not null references PRODUTOS (ID),
    QUANTIDADE numeric(15,3) not null,
    PRECO D_VALOR,
    VALOR computed by (QUANTIDADE * PRECO),
    constraint PK_PEDIDO_ITENS primary key (PEDIDO_ID, ITEM),
    constraint FK_PEDIDO_ITENS_PEDIDO foreign key (PEDIDO_ID) references PEDIDOS (ID) on delete cascade using index FK_PEDIDO_ITENS_PEDIDO
);
create table COMISSOES (
    ID D_ID primary key,
    VENDEDOR_ID bigint not null references VENDEDORES (ID),
    PEDIDO_ID bigint not null references PEDIDOS (ID),
    VALOR D_VALOR
);
create table ENTREGAS (
    ID D_ID primary key,
    PEDIDO_ID bigint not null references PEDIDOS (ID),
    TRANSPORTADORA_ID bigint references TRANSPORTADORAS (ID),
    PREVISTA_PARA date,
    ENTREGUE_EM timestamp
);
create index IX_ENTREGAS_PREVISTA on ENTREGAS (PREVISTA_PARA);

create table NOTAS_FISCAIS (
    ID D_ID primary key,
    PEDIDO_ID bigint references PEDIDOS (ID),
    SERIE smallint not null,
    NUMERO integer not null,
    CHAVE_ACESSO char(44),
    EMITIDA_EM timestamp not null,
    constraint UQ_NOTAS_SERIE_NUMERO unique (SERIE, NUMERO) using index UQ_NOTAS_SERIE_NUMERO
);
create unique index UX_NOTAS_CHAVE on NOTAS_FISCAIS (CHAVE_ACESSO);
create descending index IX_NOTAS_EMITIDA on NOTAS_FISCAIS (EMITIDA_EM);

-- Finance
create table CONTAS_BANCARIAS (
    ID D_ID primary key,
    EMPRESA_ID bigint not null references EMPRESAS (ID),
    BANCO char(3) not null,
    AGENCIA varchar(10) not null,
    CONTA varchar(20) not null,
    unique (BANCO, AGENCIA, CONTA)
);
create table MOVIMENTOS_BANCARIOS (
    ID D_ID primary key,
    CONTA_ID bigint not null references CONTAS_BANCARIAS (ID),
    DATA_MOVIMENTO date not null,
    VALOR D_VALOR,
    HISTORICO varchar(200)
);
create index IX_MOVIMENTOS_DATA on MOVIMENTOS_BANCARIOS (CONTA_ID, DATA_MOVIMENTO);

create table TITULOS_RECEBER (
    ID D_ID primary key,
    CLIENTE_ID bigint not null references CLIENTES (ID),
    PEDIDO_ID bigint references PEDIDOS (ID),
    VENCIMENTO date not null,
    VALOR D_VALOR,
    PAGO_EM date
);
create index IX_TITULOS_VENCIMENTO on TITULOS_RECEBER (VENCIMENTO);

create table "contas a pagar" (
    ID D_ID primary key,
    FORNECEDOR_ID bigint not null references FORNECEDORES (ID),
    VENCIMENTO date not null,
    VALOR D_VALOR,
    PAGO_EM date
);
create index "ix contas ""vencidas""" on "contas a pagar" (VENCIMENTO, PAGO_EM);

-- Accounting
create table CENTROS_CUSTO (
    ID D_ID primary key,
    CODIGO varchar(20) not null unique,
    DESCRICAO D_NOME
);
create table PLANO_CONTAS (
    ID D_ID primary key,
    CODIGO varchar(20) not null,
    DESCRICAO D_NOME,
    PAI_ID bigint,
    constraint FK_PLANO_CONTAS_PAI foreign key (PAI_ID) references PLANO_CONTAS (ID) using index FK_PLANO_CONTAS_PAI
);
create unique index UX_PLANO_CONTAS_CODIGO on PLANO_CONTAS (CODIGO);
create table LANCAMENTOS_CONTABEIS (
    ID D_ID primary key,
    CONTA_DEBITO_ID bigint not null references PLANO_CONTAS (ID),
    CONTA_CREDITO_ID bigint not null references PLANO_CONTAS (ID),
    CENTRO_CUSTO_ID bigint references CENTROS_CUSTO (ID),
    DATA_LANCAMENTO date not null,
    VALOR D_VALOR
);
create index IX_LANCAMENTOS_DATA on LANCAMENTOS_CONTABEIS (DATA_LANCAMENTO);

-- Settings, audit and connection log
create table PARAMETROS (
    CHAVE varchar(60) not null primary key,
    VALOR varchar(500)
);
create table AUDITORIA (
    ID D_ID primary key,
    TABELA varchar(31) not null,
    OPERACAO char(1) not null,
    USUARIO varchar(63) default current_user not null,
    MOMENTO timestamp default current_timestamp not null
);
create index IX_AUDITORIA_MOMENTO on AUDITORIA (MOMENTO);
create index IX_AUDITORIA_TABELA on AUDITORIA (TABELA, OPERACAO);
alter index IX_AUDITORIA_TABELA inactive;
create table LOG_CONEXOES (
    ID D_ID primary key,
    USUARIO varchar(63) not null,
    MOMENTO timestamp default current_timestamp not null
);

-- Integration with the point-of-sale system; the VW prefix is its own
create table VW_INTEGRACAO_PDV (
    ID D_ID primary key,
    PEDIDO_ID bigint references PEDIDOS (ID),
    RECEBIDO_EM timestamp default current_timestamp not null
);
create index IX_VW_INTEGRACAO_RECEBIDO on VW_INTEGRACAO_PDV (RECEBIDO_EM);

-- Import work table, named by the import tool
create table "TMP$IMPORTACAO" (
    LINHA integer not null,
    CONTEUDO varchar(1000)
);
create index "IX$TMP_IMPORTACAO_LINHA" on "TMP$IMPORTACAO" (LINHA);

-- Views
create view V_PEDIDOS_ABERTOS (ID, NUMERO, CLIENTE, EMITIDO_EM, TOTAL) as
    select P.ID, P.NUMERO, C.NOME, P.EMITIDO_EM, P.TOTAL
    from PEDIDOS P join CLIENTES C on C.ID = P.CLIENTE_ID
    where P.SITUACAO = 'A';
create view VW_SALDO_ESTOQUE (PRODUTO_ID, QUANTIDADE) as
    select PRODUTO_ID, sum(QUANTIDADE) from ESTOQUE group by PRODUTO_ID;
commit;

-- Triggers
create exception E_ESTOQUE_NEGATIVO 'Estoque não pode ficar negativo';
set term ^;
create trigger CLIENTES_BI for CLIENTES active before insert position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_GERAL;
end^
create trigger CLIENTES_BU for CLIENTES active before update position 0 as
begin
    new.ATUALIZADO_EM = current_timestamp;
end^
create trigger CLIENTES_AIUD for CLIENTES active after insert or update or delete position 10 as
begin
    insert into AUDITORIA (ID, TABELA, OPERACAO)
    values (next value for SEQ_GERAL, 'CLIENTES',
            case when inserting then 'I' when updating then 'U' else 'D' end);
end^
create trigger PRODUTOS_BIU for PRODUTOS active before insert or update position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_GERAL;
    new.ATUALIZADO_EM = current_timestamp;
end^
create trigger PEDIDOS_BI for PEDIDOS active before insert position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_PEDIDOS;
end^
create trigger PEDIDO_ITENS_AIUD for PEDIDO_ITENS active after insert or update or delete position 0 as
declare PEDIDO bigint;
begin
    PEDIDO = coalesce(new.PEDIDO_ID, old.PEDIDO_ID);
    update PEDIDOS set TOTAL = coalesce((select sum(VALOR) from PEDIDO_ITENS where PEDIDO_ID = :PEDIDO), 0)
    where ID = :PEDIDO;
end^
create trigger ESTOQUE_BU for ESTOQUE active before update position 0 as
begin
    if (new.QUANTIDADE < 0) then exception E_ESTOQUE_NEGATIVO;
end^
create trigger TITULOS_RECEBER_BI for TITULOS_RECEBER inactive before insert position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_GERAL;
end^
create trigger "contas a pagar bi" for "contas a pagar" active before insert position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_GERAL;
end^
create trigger "Contas ""pagas"" AU" for "contas a pagar" active after update position 0 as
begin
    if (new.PAGO_EM is not null and old.PAGO_EM is null) then
        insert into AUDITORIA (ID, TABELA, OPERACAO) values (next value for SEQ_GERAL, 'contas a pagar', 'P');
end^
create trigger V_PEDIDOS_ABERTOS_BU for V_PEDIDOS_ABERTOS active before update position 0 as
begin
    update PEDIDOS set TOTAL = new.TOTAL where ID = old.ID;
end^
create trigger VW_INTEGRACAO_PDV_BI for VW_INTEGRACAO_PDV active before insert position 0 as
begin
    if (new.ID is null) then new.ID = next value for SEQ_GERAL;
end^
create trigger TMP_IMPORTACAO_BI for "TMP$IMPORTACAO" active before insert position 0 as
begin
    new.CONTEUDO = trim(new.CONTEUDO);
end^
create trigger LOG_CONEXAO active on connect position 0 as
begin
    insert into LOG_CONEXOES (ID, USUARIO) values (next value for SEQ_GERAL, current_user);
end^
set term ;^
commit;

-- A little data, so the application's tables are not empty
insert into ESTADOS values ('SP', 'São Paulo');
insert into ESTADOS values ('MG', 'Minas Gerais');
insert into ESTADOS values ('PR', 'Paraná');
insert into CIDADES values (1, 'São Paulo', 'SP', 3550308);
insert into CIDADES values (2, 'Belo Horizonte', 'MG', 3106200);
insert into CIDADES values (3, 'Curitiba', 'PR', 4106902);
insert into EMPRESAS values (1, 'Lunvar Comércio Ltda', '12.345.678/0001-90', 1);
insert into FILIAIS values (1, 1, 'Matriz', 'S');
insert into FILIAIS values (2, 1, 'Filial Curitiba', 'S');
insert into CATEGORIAS values (1, 'Geral', null);
insert into PARAMETROS values ('VERSAO_BANCO', '7.4.2');
commit;
