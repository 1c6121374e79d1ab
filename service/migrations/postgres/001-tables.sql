-- Accounts live in the "auth" schema, the data the page reads in "public".
-- Whose rows are whose is kept by row-level security keyed on the signed-in
-- user, which the service names per transaction in "request.jwt.claim.sub".
-- The policies bind the table owner too (FORCE), so the service's own role
-- cannot read or change another account's rows whatever its code asks.

CREATE SCHEMA IF NOT EXISTS auth;

CREATE TABLE auth.meta (key text PRIMARY KEY, value text NOT NULL);

CREATE TABLE auth.users (
    id uuid PRIMARY KEY,
    email text NOT NULL UNIQUE,
    password_hash text NOT NULL,
    owner boolean NOT NULL DEFAULT false,
    created_at timestamptz NOT NULL,
    updated_at timestamptz NOT NULL,
    last_sign_in_at timestamptz
);

CREATE TABLE auth.sessions (
    id uuid PRIMARY KEY,
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    refresh_hash text UNIQUE,
    created_at timestamptz NOT NULL,
    refreshed_at timestamptz,
    expires_at bigint NOT NULL
);
CREATE INDEX sessions_by_user ON auth.sessions (user_id);

CREATE TABLE auth.password_resets (
    token_hash text PRIMARY KEY,
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    expires_at bigint NOT NULL,
    made_at bigint NOT NULL
);
CREATE INDEX password_resets_by_user ON auth.password_resets (user_id);

-- Password guesses per account and per address (times in milliseconds).
CREATE TABLE auth.sign_in_guesses (
    key text PRIMARY KEY,
    failures integer NOT NULL,
    last_at bigint NOT NULL,
    wait_until bigint NOT NULL
);

-- The signed-in user of this transaction, or null.
CREATE FUNCTION auth.uid() RETURNS uuid
    LANGUAGE sql STABLE
    AS $$ SELECT nullif(current_setting('request.jwt.claim.sub', true), '')::uuid $$;

-- Whether the signed-in user holds the owner role (who keeps the shared lists).
CREATE FUNCTION auth.is_owner() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = ''
    AS $$ SELECT coalesce((SELECT owner FROM auth.users WHERE id = auth.uid()), false) $$;

-- Whether the signed-in user may change rows of this scope of the control
-- lists and teachings: its own, and the shared ones ('') when an owner.
CREATE FUNCTION auth.may_change(scope text) RETURNS boolean
    LANGUAGE sql STABLE
    AS $$ SELECT scope = auth.uid()::text OR (scope = '' AND auth.is_owner()) $$;

-- Saved chains: each account's own.
CREATE TABLE public.analyses (
    id uuid PRIMARY KEY,
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL,
    question text NOT NULL,
    title text,
    chain jsonb
);
CREATE INDEX analyses_by_user ON public.analyses (user_id, created_at);
ALTER TABLE public.analyses ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.analyses FORCE ROW LEVEL SECURITY;
CREATE POLICY analyses_own ON public.analyses FOR ALL
    USING (user_id = auth.uid()) WITH CHECK (user_id = auth.uid());

-- The catalogue: everyone reads it; nobody's rows.
CREATE TABLE public.plugins (
    id text PRIMARY KEY,
    name text NOT NULL,
    manufacturer text,
    scan_names jsonb NOT NULL,
    supported boolean NOT NULL,
    effect text
);
ALTER TABLE public.plugins ENABLE ROW LEVEL SECURITY;
CREATE POLICY plugins_read ON public.plugins FOR SELECT USING (true);

-- Control lists and what producers taught: scope '' is shared (kept by the
-- owner role, read by everyone), any other scope is one account's id.
CREATE TABLE public.controls (
    scope text NOT NULL,
    key text NOT NULL,
    name text NOT NULL,
    manufacturer text NOT NULL,
    params jsonb NOT NULL,
    bytes integer NOT NULL,
    seen_at timestamptz NOT NULL,
    PRIMARY KEY (scope, key)
);
ALTER TABLE public.controls ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.controls FORCE ROW LEVEL SECURITY;
CREATE POLICY controls_kept ON public.controls FOR ALL
    USING (auth.may_change(scope)) WITH CHECK (auth.may_change(scope));
CREATE POLICY controls_shared ON public.controls FOR SELECT USING (scope = '');

CREATE TABLE public.teachings (
    scope text NOT NULL,
    plugin text NOT NULL,
    kind text NOT NULL,
    subject text NOT NULL,
    value jsonb NOT NULL,
    bytes integer NOT NULL,
    taught_at timestamptz NOT NULL,
    PRIMARY KEY (scope, plugin, kind, subject)
);
ALTER TABLE public.teachings ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.teachings FORCE ROW LEVEL SECURITY;
CREATE POLICY teachings_kept ON public.teachings FOR ALL
    USING (auth.may_change(scope)) WITH CHECK (auth.may_change(scope));
CREATE POLICY teachings_shared ON public.teachings FOR SELECT USING (scope = '');
