<html><body>only inline HTML</body></html>
