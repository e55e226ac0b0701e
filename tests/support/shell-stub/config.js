export const PACKAGE_VERSION = '45.0 (stand-in)';
