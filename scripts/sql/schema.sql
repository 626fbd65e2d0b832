-- The periodicals tables as the tool sees them, plus the login it uses.
-- Run as the admin in the database paper; safe to run again.
set client_min_messages = warning;

create schema if not exists dbo;

-- Codes are free text typed by the catalogue staff: no key, repeats allowed.
create table if not exists dbo.lib_baokan  (bk_code varchar, bk_sign varchar);
create table if not exists dbo.lib_bkzd    (zd_code varchar, zd_sign varchar);
create table if not exists dbo.lib_bkzdtmp (zd_code varchar, zd_sign varchar);

do $$
begin
  if not exists (select from pg_roles where rolname = 'libuser') then
    create role libuser login;
  end if;
end $$;
-- Throwaway local clusters only; a real site sets its own.
alter role libuser login password 'libpass';

-- The tool reads and marks titles, nothing else.
revoke all on database paper from public;
grant connect on database paper to libuser;
revoke all on schema public from public;
grant usage on schema dbo to libuser;
grant select, update on dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp to libuser;
