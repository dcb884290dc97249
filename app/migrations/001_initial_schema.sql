-- Case database: cases, their evidence and the analysis stores.
-- Applied by the migration runner inside one transaction; no transaction
-- statements here.

CREATE TABLE IF NOT EXISTS cases (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    description TEXT,
    tags TEXT,
    scope_notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS targets (
    id TEXT PRIMARY KEY,
    case_id TEXT REFERENCES cases(id) ON DELETE CASCADE,
    raw_value TEXT,
    normalized_value TEXT,
    target_type TEXT,
    created_at TEXT
);

CREATE TABLE IF NOT EXISTS findings (
    id TEXT PRIMARY KEY,
    case_id TEXT REFERENCES cases(id) ON DELETE CASCADE,
    target_id TEXT,
    target_value TEXT NOT NULL,
    category TEXT NOT NULL,
    title TEXT NOT NULL,
    summary_value TEXT NOT NULL,
    raw_data TEXT,
    provider TEXT NOT NULL,
    source_url TEXT,
    timestamp_utc TEXT NOT NULL,
    confidence TEXT NOT NULL,
    verification_status TEXT NOT NULL,
    limitations TEXT
);

CREATE TABLE IF NOT EXISTS relationships (
    id TEXT PRIMARY KEY,
    case_id TEXT REFERENCES cases(id) ON DELETE CASCADE,
    source_node TEXT NOT NULL,
    target_node TEXT NOT NULL,
    relationship_type TEXT NOT NULL,
    evidence_finding_id TEXT,
    confidence TEXT NOT NULL,
    provenance_source TEXT
);

CREATE TABLE IF NOT EXISTS report_history (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    export_format TEXT,
    file_path TEXT,
    findings_count INTEGER,
    created_at TEXT
);

CREATE TABLE IF NOT EXISTS investigation_runs (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    target_raw TEXT,
    target_normalized TEXT,
    target_type TEXT,
    started_at TEXT,
    completed_at TEXT,
    total_findings INTEGER,
    status TEXT,
    summary_json TEXT
);

CREATE TABLE IF NOT EXISTS run_observations (
    id TEXT PRIMARY KEY,
    run_id TEXT REFERENCES investigation_runs(id) ON DELETE CASCADE,
    finding_id TEXT REFERENCES findings(id) ON DELETE SET NULL,
    observable_key TEXT,
    observed_at TEXT,
    delta_status TEXT
);

CREATE TABLE IF NOT EXISTS entity_correlations (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    source_entity TEXT,
    target_entity TEXT,
    correlation_type TEXT,
    confidence_score REAL,
    evidence_vector TEXT,
    status TEXT,
    reviewed_at TEXT,
    reviewer_notes TEXT,
    created_at TEXT
);

CREATE TABLE IF NOT EXISTS evidence_documents (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    file_name TEXT,
    file_size_bytes INTEGER,
    sha256_hash TEXT,
    content_type TEXT,
    imported_at TEXT,
    total_extracted INTEGER,
    provenance_notes TEXT,
    raw_text TEXT
);

CREATE TABLE IF NOT EXISTS pivot_candidates (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    parent_target TEXT,
    candidate_value TEXT,
    candidate_type TEXT,
    depth_level INTEGER,
    source_provider TEXT,
    rationale TEXT,
    status TEXT,
    created_at TEXT
);

CREATE TABLE IF NOT EXISTS saved_searches (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    title TEXT,
    search_mode TEXT,
    query_string TEXT,
    filters_json TEXT,
    selected_providers TEXT,
    results_count INTEGER,
    created_at TEXT,
    updated_at TEXT
);

CREATE TABLE IF NOT EXISTS analyst_notes (
    id TEXT PRIMARY KEY,
    case_id TEXT,
    author TEXT,
    title TEXT,
    body TEXT,
    tags TEXT,
    attached_finding_ids TEXT,
    attached_urls TEXT,
    created_at TEXT,
    updated_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_findings_case ON findings(case_id, timestamp_utc);
CREATE INDEX IF NOT EXISTS idx_findings_target ON findings(target_value, timestamp_utc);
CREATE INDEX IF NOT EXISTS idx_relationships_case ON relationships(case_id);
CREATE INDEX IF NOT EXISTS idx_targets_case ON targets(case_id);
CREATE INDEX IF NOT EXISTS idx_runs_target ON investigation_runs(target_normalized, started_at);
CREATE INDEX IF NOT EXISTS idx_runs_started ON investigation_runs(started_at);
CREATE INDEX IF NOT EXISTS idx_observations_run ON run_observations(run_id);
CREATE INDEX IF NOT EXISTS idx_observations_finding ON run_observations(finding_id);
CREATE INDEX IF NOT EXISTS idx_correlations_case ON entity_correlations(case_id, status);
CREATE INDEX IF NOT EXISTS idx_documents_case ON evidence_documents(case_id);
CREATE INDEX IF NOT EXISTS idx_pivots_case ON pivot_candidates(case_id, status);
CREATE INDEX IF NOT EXISTS idx_saved_searches_case ON saved_searches(case_id, search_mode);
CREATE INDEX IF NOT EXISTS idx_notes_case ON analyst_notes(case_id);
