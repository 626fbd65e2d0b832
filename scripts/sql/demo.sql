-- Sample holdings for the demo database: a few hundred titles per table,
-- every text representable in GBK (the tool's client encoding).
-- Loading again starts over.
begin;
truncate dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp;

create temp table demo_code (n int generated always as identity, code varchar) on commit drop;

insert into demo_code (code)
-- the shapes the catalogue staff really type, as they come
select * from (values
  ('3-0017'), ('007-1'), ('13-2-5'), ('$1F-1'), ('x7-1'), ('7-'),
  ('4-0017'), ('0-0017'), ('7'), ('0x10-1'),
  ('7 -1'), ('A3-1'), ('-7-1'), ('三-1'), ('七-2'),
  ('5-人民日报'), ('9-昞'), ('11-晐'), ('昞-1'), ('21-O''Brien'), ('') ) v
-- plain numbers, some zero-padded, with a serial after the hyphen
union all select case when n % 4 = 0 then lpad(n::text, 3, '0') else n::text end
                 || '-' || lpad((n * 37 % 10000)::text, 4, '0')
  from generate_series(0, 119) n
-- more than one hyphen
union all select n || '-' || n % 7 || '-' || n % 3 from generate_series(1, 30) n
-- hex, in the three spellings in use
union all select '$' || upper(to_hex(n)) || '-' || n % 9 from generate_series(1, 24) n
union all select 'x' || to_hex(n) || '-1' from generate_series(1, 16) n
union all select '0x' || to_hex(n) || '-' || lpad(n::text, 2, '0') from generate_series(1, 16) n
-- a hyphen at the end, or none at all
union all select n || '-' from generate_series(1, 12) n
union all select n::text from generate_series(1, 12) n
-- look odd but are not numbers before the hyphen
union all select n || ' -1' from generate_series(1, 9, 2) n
union all select upper(to_hex(n)) || '-1' from generate_series(161, 175, 2) n
union all select '-' || n || '-1' from generate_series(1, 9, 2) n
union all select substr('一三五七九', n, 1) || '-' || n from generate_series(1, 5) n;

-- About a third already marked as newspapers; some codes appear twice.
insert into dbo.lib_bkzd (zd_code, zd_sign)
select code, case when n % 3 = 0 then '报纸' else '杂志' end from demo_code
union all
select code, '杂志' from demo_code where n % 10 = 1;

-- The working copy: a subset, a few without a kind yet.
insert into dbo.lib_bkzdtmp (zd_code, zd_sign)
select code, case when n % 11 = 0 then null when n % 4 = 0 then '报纸' else '杂志' end
  from demo_code where n % 5 <> 2
union all
select code, '杂志' from demo_code where n % 13 = 0;

insert into dbo.lib_baokan (bk_code, bk_sign)
select code, case when n % 3 = 1 then '1' else '0' end from demo_code
union all
select code, '0' from demo_code where n % 7 = 3
union all
select null, '0';

commit;
