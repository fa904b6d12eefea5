# Filled in by the Windows packaging work (CPack ZIP).
