/*
 * Builds the legacy database for the migration test as two SQL scripts held in raw strings:
 * legacyDdl creates the metadata and legacyRows fills it. Each script is a run of statements
 * parted by lines holding only "^", with no "^" after the last one. The rows script must run after
 * the metadata script. Its inserts lean on the triggers, generators, domain defaults and CHECKs
 * made there, and its last statements leave one VENDA row breaking a CHECK only through their
 * order of writes.
 */
#include "LegacySchema.h"

namespace vessora::test {

std::string legacyDdl() {
    // On FUNCIONARIO, FUNCIONARIO_BI (position 0) fills a null FUNC_ID from G_FUNC before
    // FUNCIONARIO_SALARIO (position 1) reads the CARGO row of CARGO_ID and GRAU and raises
    // E_SALARIO for a salary outside SALARIO_MIN..SALARIO_MAX. An update that changes SALARIO
    // makes FUNCIONARIO_AU write a HISTORICO_SALARIO row keyed by FUNC_ID and a timestamp FUNC_ID
    // milliseconds past a fixed instant, with PERCENTUAL as the relative change: 8000 to 8400
    // gives 5. VENDA_BI pads G_VENDA to seven digits, so value 42 gives 'V0000042', filling
    // char(8).
    return R"(create domain D_NOME as varchar(40) character set WIN1252 collate WIN_PTBR
^
create domain D_FLAG as char(1) character set NONE default 'N' check (value in ('S', 'N', '*'))
^
create domain D_VALOR as numeric(12,2) default 0 check (value >= 0)
^
create domain D_OBS as blob sub_type text character set WIN1252
^
create exception E_SALARIO 'Salário fora da faixa do cargo'
^
create sequence G_FUNC
^
create sequence G_VENDA
^
create table SETOR (
  SETOR_ID char(3) not null primary key,
  NOME D_NOME not null unique,
  CHEFE integer,
  SETOR_PAI char(3) references SETOR (SETOR_ID),
  ORCAMENTO D_VALOR,
  LOCAL_ANTIGO varchar(20) character set NONE
)
^
create table CARGO (
  CARGO_ID varchar(5) not null,
  GRAU smallint not null,
  TITULO D_NOME,
  SALARIO_MIN D_VALOR not null,
  SALARIO_MAX D_VALOR not null,
  IDIOMAS varchar(15) [5] character set WIN1252,
  FAIXAS numeric(9,2) [0:1, 1:3],
  DESCRICAO D_OBS,
  primary key (CARGO_ID, GRAU),
  check (SALARIO_MIN < SALARIO_MAX)
)
^
create table FUNCIONARIO (
  FUNC_ID integer not null primary key,
  NOME D_NOME not null,
  SOBRENOME D_NOME not null,
  NOME_COMPLETO computed by (SOBRENOME || ', ' || NOME),
  SETOR_ID char(3) not null references SETOR (SETOR_ID),
  CARGO_ID varchar(5) not null,
  GRAU smallint not null,
  SALARIO D_VALOR not null,
  ADMISSAO date default 'NOW' not null,
  ATIVO D_FLAG,
  foreign key (CARGO_ID, GRAU) references CARGO (CARGO_ID, GRAU)
)
^
alter table SETOR add constraint FK_SETOR_CHEFE foreign key (CHEFE) references FUNCIONARIO (FUNC_ID)
^
create table PROJETO (
  PROJ_ID char(5) not null primary key,
  NOME varchar(30) not null unique,
  LIDER integer references FUNCIONARIO (FUNC_ID),
  RESUMO blob sub_type text character set NONE,
  TIPO varchar(12) check (TIPO in ('software', 'hardware', 'outro'))
)
^
create table ORCAMENTO_PROJETO (
  PROJ_ID char(5) not null references PROJETO (PROJ_ID),
  SETOR_ID char(3) not null references SETOR (SETOR_ID),
  ANO integer not null check (ANO >= 1990),
  EQUIPE_TRIMESTRE integer [4],
  DATAS date [0:2],
  PESOS double precision [2],
  primary key (PROJ_ID, SETOR_ID, ANO)
)
^
create table CLIENTE (
  CLIENTE_ID integer not null primary key,
  NOME varchar(40) character set WIN1252 not null,
  CIDADE varchar(30) character set NONE,
  BLOQUEADO D_FLAG
)
^
create table VENDA (
  VENDA_ID char(8) not null primary key,
  CLIENTE_ID integer not null references CLIENTE (CLIENTE_ID) on update cascade,
  VENDEDOR integer references FUNCIONARIO (FUNC_ID),
  SITUACAO varchar(7) default 'novo' not null check (SITUACAO in ('novo', 'aberto', 'enviado')),
  PEDIDO_EM timestamp default 'NOW' not null,
  ENVIADO_EM timestamp,
  TOTAL D_VALOR,
  QTD integer default 1 not null,
  PAGO D_FLAG,
  check (ENVIADO_EM is null or ENVIADO_EM >= PEDIDO_EM),
  check (not (SITUACAO = 'enviado' and exists (select 1 from CLIENTE c where c.CLIENTE_ID = VENDA.CLIENTE_ID and c.BLOQUEADO = '*')))
)
^
create table HISTORICO_SALARIO (
  FUNC_ID integer not null references FUNCIONARIO (FUNC_ID),
  MUDOU_EM timestamp not null,
  ANTES numeric(12,2) not null,
  PERCENTUAL double precision not null,
  DEPOIS computed by (ANTES + ANTES * PERCENTUAL / 100),
  primary key (FUNC_ID, MUDOU_EM)
)
^
create index IX_VENDA_SITUACAO on VENDA (SITUACAO)
^
create descending index IX_VENDA_TOTAL on VENDA (TOTAL)
^
create index IX_FUNC_NOME on FUNCIONARIO (SOBRENOME, NOME)
^
create index IX_CLIENTE_CIDADE on CLIENTE computed by (upper(CIDADE))
^
create view V_FOLHA (SETOR, FUNCIONARIO, SALARIO) as
  select s.NOME, f.NOME_COMPLETO, f.SALARIO from FUNCIONARIO f join SETOR s on s.SETOR_ID = f.SETOR_ID
^
create procedure P_SUBSETORES (RAIZ char(3)) returns (SETOR_ID char(3), NIVEL integer) as
begin
  for with recursive ARVORE (SETOR_ID, NIVEL) as (
        select SETOR_ID, 0 from SETOR where SETOR_ID = :RAIZ
        union all
        select s.SETOR_ID, a.NIVEL + 1 from SETOR s join ARVORE a on s.SETOR_PAI = a.SETOR_ID)
      select SETOR_ID, NIVEL from ARVORE into :SETOR_ID, :NIVEL do
    suspend;
end
^
create procedure P_AUMENTO (PERCENTUAL double precision) as
begin
  update FUNCIONARIO set SALARIO = SALARIO * (1 + :PERCENTUAL / 100) where ATIVO = 'S';
end
^
create trigger FUNCIONARIO_BI for FUNCIONARIO before insert position 0 as
begin
  if (new.FUNC_ID is null) then new.FUNC_ID = next value for G_FUNC;
end
^
create trigger FUNCIONARIO_SALARIO for FUNCIONARIO before insert or update position 1 as
  declare MINIMO numeric(12,2);
  declare MAXIMO numeric(12,2);
begin
  select SALARIO_MIN, SALARIO_MAX from CARGO where CARGO_ID = new.CARGO_ID and GRAU = new.GRAU
    into :MINIMO, :MAXIMO;
  if (new.SALARIO < MINIMO or new.SALARIO > MAXIMO) then exception E_SALARIO;
end
^
create trigger FUNCIONARIO_AU for FUNCIONARIO after update as
begin
  if (old.SALARIO <> new.SALARIO) then
    insert into HISTORICO_SALARIO (FUNC_ID, MUDOU_EM, ANTES, PERCENTUAL)
      values (old.FUNC_ID, dateadd(old.FUNC_ID millisecond to cast('2020-01-01' as timestamp)), old.SALARIO,
              (new.SALARIO - old.SALARIO) * 100 / old.SALARIO);
end
^
create trigger VENDA_BI for VENDA before insert as
begin
  if (new.VENDA_ID is null) then new.VENDA_ID = 'V' || lpad(next value for G_VENDA, 7, '0');
end
^
create trigger VENDA_AU for VENDA after update as
begin
  if (new.SITUACAO = 'enviado' and old.SITUACAO <> 'enviado') then post_event 'venda_enviada';
end
^
create trigger CLIENTE_AI for CLIENTE after insert as
begin
  post_event 'cliente_novo';
end)";
}

// Returns the rows script, meant to run over the metadata of legacyDdl. Most rows come from one
// execute block of loops whose values cycle with mod of the counter. SETOR rows go in with CHEFE
// null. CHEFE is set to the lowest FUNC_ID of each SETOR only after the employees exist, because
// FK_SETOR_CHEFE references FUNCIONARIO. Each SETOR of counter 4 to 9 gets one of '010', '020' or
// '030' as parent, all inserted before it.
std::string legacyRows() {
    // Employees get no FUNC_ID here, because the trigger gives it. Their pay stays inside the
    // CARGO range: counter 7 has mod 4 = 3, so it is ENG grade 2 at 8000 + 0 * 10, within
    // 6000..12000. P_AUMENTO(5) later raises it to 8400, as it raises every ATIVO = 'S' row by 5%.
    // Sales with SITUACAO 'enviado' get ENVIADO_EM 600 minutes after PEDIDO_EM, which keeps the
    // order CHECK. Customer 101, whose BLOQUEADO defaults to 'N', has its one sale, the 2001st
    // VENDA row, shipped before BLOQUEADO turns '*'. Only writes to VENDA run VENDA's CHECK, so
    // that sale keeps breaking it.
    return R"(insert into CARGO (CARGO_ID, GRAU, TITULO, SALARIO_MIN, SALARIO_MAX, DESCRICAO) values ('ENG', 1, 'Engenheiro Júnior', 3000, 6000, 'Projeta e mantém; coordenação técnica')
^
insert into CARGO (CARGO_ID, GRAU, TITULO, SALARIO_MIN, SALARIO_MAX, DESCRICAO) values ('ENG', 2, 'Engenheiro Sênior', 6000, 12000, null)
^
insert into CARGO (CARGO_ID, GRAU, TITULO, SALARIO_MIN, SALARIO_MAX, DESCRICAO) values ('VND', 1, 'Vendedor', 2000, 5000, 'Atende clientes: negociação, propostas e pós-venda')
^
insert into CARGO (CARGO_ID, GRAU, TITULO, SALARIO_MIN, SALARIO_MAX) values ('ADM', 1, 'Administração', 2500, 7000)
^
insert into CARGO (CARGO_ID, GRAU, TITULO, SALARIO_MIN, SALARIO_MAX) values ('DIR', 3, 'Direção', 15000, 40000)
^
execute block as
  declare i integer = 1;
begin
  insert into SETOR (SETOR_ID, NOME, SETOR_PAI, ORCAMENTO, LOCAL_ANTIGO) values ('000', 'Diretoria', null, 1000000, 'Prédio São João');
  while (i <= 9) do begin
    insert into SETOR (SETOR_ID, NOME, SETOR_PAI, ORCAMENTO, LOCAL_ANTIGO)
      values (lpad(:i * 10, 3, '0'), 'Setor ' || :i || iif(mod(:i, 2) = 0, ' Ação', ' Produção'),
              iif(:i <= 3, '000', lpad((mod(:i, 3) + 1) * 10, 3, '0')), 50000 * :i,
              iif(mod(:i, 3) = 0, null, 'Andar ' || :i || 'º'));
    i = i + 1;
  end
  i = 1;
  while (i <= 300) do begin
    insert into FUNCIONARIO (NOME, SOBRENOME, SETOR_ID, CARGO_ID, GRAU, SALARIO, ADMISSAO, ATIVO)
      values ('José' || :i, iif(mod(:i, 5) = 0, 'Conceição', 'Araújo') || :i,
              iif(mod(:i, 10) = 0, '000', lpad((mod(:i, 9) + 1) * 10, 3, '0')),
              decode(mod(:i, 4), 0, 'ENG', 1, 'VND', 2, 'ADM', 'ENG'), iif(mod(:i, 4) = 3, 2, 1),
              decode(mod(:i, 4), 0, 4000, 1, 3000, 2, 5000, 8000) + mod(:i, 7) * 10,
              dateadd(:i day to date '2001-03-01'), iif(mod(:i, 11) = 0, 'N', 'S'));
    i = i + 1;
  end
  update SETOR set CHEFE = (select min(FUNC_ID) from FUNCIONARIO f where f.SETOR_ID = SETOR.SETOR_ID);
  i = 1;
  while (i <= 20) do begin
    insert into PROJETO (PROJ_ID, NOME, LIDER, RESUMO, TIPO)
      values ('P' || lpad(:i, 4, '0'), 'Projeto nº ' || :i, iif(mod(:i, 6) = 0, null, :i * 7),
              iif(mod(:i, 5) = 0, null, 'Resumo do projeto ' || :i || ': migração, integração e manutenção. ' || lpad('', :i * 40, 'é')),
              decode(mod(:i, 3), 0, 'software', 1, 'hardware', 'outro'));
    insert into ORCAMENTO_PROJETO (PROJ_ID, SETOR_ID, ANO) values ('P' || lpad(:i, 4, '0'), '010', 2019 + mod(:i, 4));
    insert into ORCAMENTO_PROJETO (PROJ_ID, SETOR_ID, ANO) values ('P' || lpad(:i, 4, '0'), '020', 2020);
    i = i + 1;
  end
  i = 1;
  while (i <= 100) do begin
    insert into CLIENTE (CLIENTE_ID, NOME, CIDADE, BLOQUEADO)
      values (:i, decode(mod(:i, 4), 0, 'João ', 1, 'Ação Ltda ', 2, 'Çedilha & Filhos ', 'Müller ') || :i,
              iif(mod(:i, 9) = 0, null, decode(mod(:i, 3), 0, 'São Paulo', 1, 'Florianópolis', 'Goiânia')), 'N');
    i = i + 1;
  end
  i = 1;
  while (i <= 2000) do begin
    insert into VENDA (CLIENTE_ID, VENDEDOR, SITUACAO, PEDIDO_EM, ENVIADO_EM, TOTAL, QTD, PAGO)
      values (mod(:i, 100) + 1, iif(mod(:i, 13) = 0, null, mod(:i, 300) + 1),
              decode(mod(:i, 3), 0, 'novo', 1, 'aberto', 'enviado'),
              dateadd(:i minute to timestamp '2019-05-01 08:00:00'),
              iif(mod(:i, 3) = 2, dateadd(:i + 600 minute to timestamp '2019-05-01 08:00:00'), null),
              iif(mod(:i, 17) = 0, null, :i * 3.25), mod(:i, 9) + 1, iif(mod(:i, 2) = 0, 'S', 'N'));
    i = i + 1;
  end
end
^
execute procedure P_AUMENTO(5)
^
insert into CLIENTE (CLIENTE_ID, NOME, CIDADE) values (101, 'Distribuidora Três Irmãos', 'Goiânia')
^
insert into VENDA (CLIENTE_ID, VENDEDOR, SITUACAO, PEDIDO_EM, TOTAL) values (101, 12, 'aberto', '2019-06-01 10:00', 980.5)
^
update VENDA set SITUACAO = 'enviado', ENVIADO_EM = '2019-06-03 15:30' where CLIENTE_ID = 101
^
update CLIENTE set BLOQUEADO = '*' where CLIENTE_ID = 101)";
}

} // namespace vessora::test
