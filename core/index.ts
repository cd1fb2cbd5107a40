// The client core: records, configuration and session tokens, the REST transport and the API catalogue.
export * from './records';
export * from './config';
export * from './keyValueStore';
export * from './tokenStore';
export * from './session';
export * from './fetchWithTimeout';
export * from './transport';
export * from './displayNames';
export * from './urls';
export * from './messageOrder';
export * from './bodyTokens';
export * from './reactions';
export * from './messagePages';
export * from './offlineReads';
export * from './chatApi';
