-- The historian's database roles, for the database's administrator to run once (psql -v ...).
-- Neither role is a superuser or may create databases or roles.
--
--   helmscope_historian  the service (helmscope-cli historian): owns the schema historian, in
--                        which it creates and migrates its tables, and writes into them. It may
--                        create nothing elsewhere.
--   helmscope_reader     the desktop program's "Open From Historian...", historian-jobs and
--                        read --source historian:...: may only read those tables.
--
-- Passwords are set apart (\password ROLE in psql) and given to the programs through the
-- password file (~/.pgpass or PGPASSFILE) or a service file, never in a connection string.
--
-- Usage: psql -d DATABASE -v db=DATABASE -f roles.sql

CREATE ROLE helmscope_historian LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE;
CREATE ROLE helmscope_reader LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE;

GRANT CONNECT, TEMPORARY ON DATABASE :"db" TO helmscope_historian;
GRANT CONNECT ON DATABASE :"db" TO helmscope_reader;
-- PostgreSQL 15 and later let nobody create in public; older ones do unless told.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;

-- The service's schema, made here so that the service needs no right to create schemas.
CREATE SCHEMA historian AUTHORIZATION helmscope_historian;
GRANT USAGE ON SCHEMA historian TO helmscope_reader;
-- Every table and view the service makes (now or in a later version) is readable by readers.
ALTER DEFAULT PRIVILEGES FOR ROLE helmscope_historian IN SCHEMA historian
    GRANT SELECT ON TABLES TO helmscope_reader;
